import { useState } from "react";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Modal } from "./Modal";

function ModalHarness({ initiallyOpen = true }: { initiallyOpen?: boolean }) {
  const [open, setOpen] = useState(initiallyOpen);
  const [closes, setCloses] = useState(0);
  return (
    <>
      <p>closed {closes}</p>
      <Modal
        open={open}
        onClose={() => {
          setCloses((n) => n + 1);
          setOpen(false);
        }}
        title="Rename"
        footer={<button>OK</button>}
      >
        <input aria-label="name" />
      </Modal>
    </>
  );
}

describe("Modal", () => {
  it("closes on Escape even while its own input has the focus", async () => {
    render(<ModalHarness />);
    await userEvent.click(screen.getByLabelText("name"));
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(screen.getByText("closed 1")).toBeInTheDocument();
  });

  it("closes on the backdrop and the close button, not on a click inside", async () => {
    render(<ModalHarness />);
    await userEvent.click(screen.getByLabelText("name"));
    await userEvent.click(screen.getByRole("heading", { name: "Rename" }));
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    await userEvent.click(screen.getByTestId("modal-backdrop"));
    expect(screen.getByText("closed 1")).toBeInTheDocument();
  });

  it("calls onClose from its X button and shows the footer", async () => {
    render(<ModalHarness />);
    expect(screen.getByRole("dialog", { name: "Rename" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "OK" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.getByText("closed 1")).toBeInTheDocument();
  });

  it("renders nothing and ignores Escape while closed", async () => {
    render(<ModalHarness initiallyOpen={false} />);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    await userEvent.keyboard("{Escape}");
    expect(screen.getByText("closed 0")).toBeInTheDocument();
  });

  it.each([
    ["its first field", <><button>Pick</button><input aria-label="first" /><input aria-label="second" /></>, () => screen.getByLabelText("first")],
    ["a control that focused itself", <><input aria-label="first" /><button autoFocus>Keep</button></>, () => screen.getByRole("button", { name: "Keep" })],
    ["the panel, without fields", <p>Sure?</p>, () => screen.getByRole("dialog")],
  ])("takes the focus into %s when it opens", (_name, body, focused) => {
    render(
      <Modal open onClose={() => {}} title="Ask" footer={<button>OK</button>}>
        {body}
      </Modal>,
    );
    expect(focused()).toHaveFocus();
  });
});
