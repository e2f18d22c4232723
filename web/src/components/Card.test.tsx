import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Card } from "./Card";

describe("Card", () => {
  it("lets the caller's padding win and passes other props on", async () => {
    const onClick = vi.fn();
    render(
      <Card className="p-0 overflow-hidden" title="news" onClick={onClick}>
        body
      </Card>,
    );
    const card = screen.getByTitle("news");
    expect(card).toHaveClass("p-0", "overflow-hidden", "rounded-2xl", "shadow-card");
    expect(card).not.toHaveClass("p-4");
    await userEvent.click(card);
    expect(onClick).toHaveBeenCalled();
  });

  it("lifts under the pointer only with hover", () => {
    render(
      <>
        <Card title="plain">a</Card>
        <Card title="lifting" hover>
          b
        </Card>
      </>,
    );
    expect(screen.getByTitle("plain")).not.toHaveClass("card-hover");
    expect(screen.getByTitle("lifting")).toHaveClass("card-hover", "cursor-pointer", "p-4");
  });
});
