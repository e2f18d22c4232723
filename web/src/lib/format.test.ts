import { formatBytes, formatDate, formatRelativeDate } from "./format";

// The test run pins TZ to America/New_York (UTC-5 in winter, UTC-4 in summer).

describe("formatDate", () => {
  it.each([
    ["2025-03-05T12:00:00Z", "Mar 5, 2025"],
    ["2025-03-05T03:00:00Z", "Mar 4, 2025"], // still the 4th in New York
    ["2025-03-05T10:00:00.123456789+00:00", "Mar 5, 2025"],
    ["2025-03-05T10:00:00.123456+00:00", "Mar 5, 2025"],
    ["2024-12-31T23:30:00-05:00", "Dec 31, 2024"],
    ["2026-07-04T03:59:00Z", "Jul 3, 2026"],
    ["not a date", "Invalid Date"],
  ])("%s -> %s", (text, expected) => {
    expect(formatDate(text)).toBe(expected);
  });
});

describe("formatRelativeDate", () => {
  const now = new Date("2026-03-20T12:00:00Z");
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(now);
  });
  afterEach(() => vi.useRealTimers());

  const ago = (hours: number) => new Date(now.getTime() - hours * 3_600_000).toISOString();

  it.each([
    [0, "Today"],
    [23, "Today"], // the previous calendar day, but under 24 hours
    [23.99, "Today"],
    [24, "Yesterday"],
    [47.9, "Yesterday"],
    [48, "2 days ago"],
    [6 * 24, "6 days ago"],
    [7 * 24, "1 weeks ago"],
    [13 * 24, "1 weeks ago"],
    [14 * 24, "2 weeks ago"],
    [29 * 24, "4 weeks ago"],
    [30 * 24, "Feb 18, 2026"],
    [400 * 24, "Feb 13, 2025"],
    [-1, "Today"], // an hour in the future: a clock set back
    [-72, "Today"],
  ])("%f hours ago -> %s", (hours, expected) => {
    expect(formatRelativeDate(ago(hours))).toBe(expected);
  });

  it("gives formatDate's text for a text that is no date", () => {
    expect(formatRelativeDate("yesterday-ish")).toBe("Invalid Date");
  });
});

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [1, "1 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "1.5 KB"],
    [1048576, "1 MB"],
    [1234567, "1.18 MB"],
    [5 * 1024 ** 3, "5 GB"],
    [2048 * 1024 ** 3, "2048 GB"],
    [0.5, "0.5 B"],
  ])("%d -> %s", (bytes, expected) => {
    expect(formatBytes(bytes)).toBe(expected);
  });
});
