import { render, screen } from "@testing-library/react";
import { PreviewErrorBoundary } from "./PreviewErrorBoundary";

function Failing({ message }: { message: string }): never {
  throw new Error(message);
}

// jsdom reports an error caught by a boundary as an uncaught one too; keep that out of the output.
const quiet = (event: ErrorEvent) => event.preventDefault();
beforeAll(() => window.addEventListener("error", quiet));
afterAll(() => window.removeEventListener("error", quiet));

describe("PreviewErrorBoundary", () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ["a short message whole", "Error creating WebGL context.", "Error creating WebGL context."],
    ["a long one cut after 80 characters", "x".repeat(79) + "yz", "x".repeat(79) + "y"],
    ["an empty one as nothing", "", ""],
    ["a missing file's load as the reason alone", "Could not load asset://localhost/%2Fv%2Fgone.stl: File not found", "File not found"],
    ["a refused file's load as the reason alone", `Could not load asset://localhost/%2Fv%2F${"deep/".repeat(20)}x.glb: Too large to preview`, "Too large to preview"],
    [
      "a failed load as its reason, not its address",
      "Could not load asset://localhost/%2Fhome%2Fmaker%2FDocuments%2FVANDREL3RAvoda%2Fprojects%2F0b9c%2Ffiles%2Fpart.3mf: Not a 3MF file: no model part found",
      "Not a 3MF file: no model part found",
    ],
  ])("shows %s and logs it whole", (_name, message, shown) => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    render(
      <PreviewErrorBoundary>
        <Failing message={message} />
      </PreviewErrorBoundary>,
    );
    expect(screen.getByText("Preview unavailable").nextSibling?.textContent).toBe(shown);
    expect(logged).toHaveBeenCalledWith("3D preview error:", message);
  });
});
