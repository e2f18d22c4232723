import { boundDxfCounts, dxfPairLimit } from "./dxf";
import { tooLargeToPreview } from "./tooLarge";

const polyline = (declared: string, vertices: number, end = "\n") =>
  ["0", "LWPOLYLINE", "90", declared, ...Array.from({ length: vertices }, (_, i) => ["10", `${i}`, "20", "0"]).flat(), ""].join(end);

describe("boundDxfCounts", () => {
  it.each([
    ["a count the vertices fill, untouched", polyline("2", 2), polyline("2", 2)],
    ["a count beyond the vertices, lowered to them", polyline("999999", 2), polyline("2", 2)],
    ["a padded count, as the parser trims it", polyline("   70000", 1), polyline("1", 1)],
    ["each polyline to its own vertices", polyline("9", 1) + polyline("9", 3), polyline("1", 1) + polyline("3", 3)],
    ["lines ended by a lone carriage return", polyline("50", 2, "\r"), polyline("2", 2, "\r")],
    ["codes written in hexadecimal, as the parser's parseInt reads them", "0x0\nLWPOLYLINE\n0x5A\n0x10\n0xA\n1\n", "0x0\nLWPOLYLINE\n0x5A\n1\n0xA\n1\n"],
    ["a code 90 of another entity, untouched", "0\nHATCH\n90\n999999\n10\n0\n", "0\nHATCH\n90\n999999\n10\n0\n"],
  ])("%s", (_name, text, bounded) => {
    expect(boundDxfCounts(text)).toBe(bounded);
  });

  it("refuses a file past its pair limit, and reads one at it", () => {
    // Pairs of empty lines, the fewest bytes a pair can take; no line end after the last.
    const pairs = (count: number) => "\n\n".repeat(count).slice(0, -1);
    expect(boundDxfCounts(pairs(dxfPairLimit))).toHaveLength(dxfPairLimit * 2 - 1);
    expect(() => boundDxfCounts(pairs(dxfPairLimit + 1))).toThrow(tooLargeToPreview);
  });
});
