import { zoomIn, zoomLabel, zoomOut } from "./zoom";

function labels(start: number, step: (zoom: number) => number, clicks: number): string[] {
  const seen: string[] = [];
  let zoom = start;
  for (let i = 0; i < clicks; i++) seen.push(zoomLabel((zoom = step(zoom))));
  return seen;
}

describe("zoom steps", () => {
  it("the SVG preview's minus stops at 10%", () => {
    expect(labels(1, (z) => zoomOut(z, 0.2), 6)).toEqual(["80%", "60%", "40%", "20%", "10%", "10%"]);
  });

  it("the SVG preview's plus from 10% keeps its odd steps up to 490%, then stops at 500%", () => {
    const seen = labels(0.1, (z) => zoomIn(z, 0.2), 26);
    expect(seen.slice(0, 5)).toEqual(["30%", "50%", "70%", "90%", "110%"]);
    expect(seen.slice(-3)).toEqual(["490%", "500%", "500%"]);
  });

  it("the SVG preview's plus from 100% reaches 500% in twenty clicks", () => {
    const seen = labels(1, (z) => zoomIn(z, 0.2), 21);
    expect(seen.slice(0, 2)).toEqual(["120%", "140%"]);
    expect(seen.slice(-3)).toEqual(["480%", "500%", "500%"]);
  });

  it("the image preview steps by a quarter", () => {
    expect(labels(1, (z) => zoomOut(z, 0.25), 5)).toEqual(["75%", "50%", "25%", "10%", "10%"]);
    expect(labels(0.1, (z) => zoomIn(z, 0.25), 4)).toEqual(["35%", "60%", "85%", "110%"]);
    expect(labels(0.1, (z) => zoomIn(z, 0.25), 20).slice(-2)).toEqual(["485%", "500%"]);
    expect(labels(1, (z) => zoomIn(z, 0.25), 17).slice(-2)).toEqual(["500%", "500%"]);
  });

  it.each([
    [1, "100%"],
    [0.005, "1%"], // halves go up
    [1.234, "123%"],
  ])("%f is labelled %s", (zoom, label) => {
    expect(zoomLabel(zoom)).toBe(label);
  });
});
