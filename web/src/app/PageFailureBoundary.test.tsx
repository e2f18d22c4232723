import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, Route, Routes, useNavigate } from "react-router-dom";
import { PageFailureBoundary } from "./PageFailureBoundary";

function Failing(): never {
  throw new Error("Cannot read properties of undefined (reading 'name')");
}

function Fine() {
  return <p>The projects</p>;
}

// Stands for the sidebar, which lies outside the boundary.
function GoTo({ to }: { to: string }) {
  const navigate = useNavigate();
  return <button onClick={() => navigate(to)}>Go</button>;
}

// jsdom reports an error caught by a boundary as an uncaught one too; keep that out of the output.
const quiet = (event: ErrorEvent) => event.preventDefault();
beforeAll(() => window.addEventListener("error", quiet));
afterAll(() => window.removeEventListener("error", quiet));

describe("PageFailureBoundary", () => {
  afterEach(() => vi.restoreAllMocks());

  it("shows a page that throws as a failure with its reason and a reload, and another page afresh", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const reload = vi.fn();
    render(
      <MemoryRouter initialEntries={["/projects/p1"]}>
        <GoTo to="/projects" />
        <PageFailureBoundary onReload={reload}>
          <Routes>
            <Route path="/projects/:id" element={<Failing />} />
            <Route path="/projects" element={<Fine />} />
          </Routes>
        </PageFailureBoundary>
      </MemoryRouter>,
    );

    expect(screen.getByRole("alert")).toHaveTextContent("This page stopped working");
    expect(screen.getByRole("alert")).toHaveTextContent(
      "The page could not be shown: Cannot read properties of undefined (reading 'name'). Reload it, or pick another page on the left; your files are not affected.",
    );
    await userEvent.click(screen.getByRole("button", { name: "Reload the page" }));
    expect(reload).toHaveBeenCalledTimes(1);

    await userEvent.click(screen.getByRole("button", { name: "Go" }));
    expect(screen.getByText("The projects")).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
