import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { NoticeProvider, useNotice } from "./notices";

function Reporter({ texts }: { texts: string[] }) {
  const notice = useNotice();
  return (
    <>
      {texts.map((text, i) => (
        <button key={i} onClick={() => notice(text)}>
          report {i}
        </button>
      ))}
    </>
  );
}

const shown = () =>
  within(screen.getByRole("region", { name: "Notices" }))
    .queryAllByRole("alert")
    .map((alert) => alert.textContent);

describe("the notice area", () => {
  it("shows each failure until dismissed, a repeat once at the end, and at most the three newest", async () => {
    const user = userEvent.setup();
    render(
      <NoticeProvider>
        <Reporter texts={["one failed", "two failed", "three failed", "four failed"]} />
      </NoticeProvider>,
    );
    expect(shown()).toEqual([]);
    await user.click(screen.getByText("report 0"));
    await user.click(screen.getByText("report 1"));
    await user.click(screen.getByText("report 0"));
    expect(shown()).toEqual(["two failed", "one failed"]);

    await user.click(screen.getByText("report 2"));
    await user.click(screen.getByText("report 3"));
    expect(shown()).toEqual(["one failed", "three failed", "four failed"]);

    const three = screen.getAllByRole("alert")[1];
    await user.click(within(three).getByRole("button", { name: "Dismiss notice" }));
    expect(shown()).toEqual(["one failed", "four failed"]);
  });

  it("refuses to run without its provider, so no failure is dropped unseen", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Reporter texts={[]} />)).toThrow("useNotice needs a NoticeProvider");
    vi.restoreAllMocks();
  });
});
