import { Box3, Matrix4, PerspectiveCamera, Vector3 } from "three";
import { applyFraming, frameBox } from "./cameraFraming";

const thumbnail = { direction: new Vector3(0.85, 0.6, 1), margin: 1.6, aspect: 1 };
// The detail panel's view: 320 × 208 px.
const view = { direction: new Vector3(0.8, 0.55, 1), margin: 1.7, aspect: 320 / 208 };

const boxOf = (x: number, y: number, z: number, centre = new Vector3()) =>
  new Box3().setFromCenterAndSize(centre, new Vector3(x, y, z));

const shapes: [string, Box3][] = [
  ["a cube", boxOf(10, 10, 10, new Vector3(3, -2, 7))],
  ["a sphere's box", boxOf(20, 20, 20)],
  ["a tall box", boxOf(10, 60, 10)],
  ["a flat plate", boxOf(100, 2, 80)],
  ["a long bar", boxOf(120, 5, 5)],
];

const cornersOf = (box: Box3) =>
  [0, 1, 2, 3, 4, 5, 6, 7].map(
    (i) => new Vector3(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y, i & 4 ? box.max.z : box.min.z),
  );

/** The corners in normalised device coordinates after the camera is framed on the unturned box
 *  and the model turns `turn` radians about the vertical axis through its centre. */
function projected(box: Box3, setup: typeof view, turn: number) {
  const camera = new PerspectiveCamera(45, setup.aspect, 0.1, 1000);
  applyFraming(camera, frameBox(box, 45, setup.margin, setup.direction, setup.aspect));
  camera.updateMatrixWorld();
  const centre = box.getCenter(new Vector3());
  const turning = new Matrix4()
    .makeTranslation(centre.x, centre.y, centre.z)
    .multiply(new Matrix4().makeRotationY(turn))
    .multiply(new Matrix4().makeTranslation(-centre.x, -centre.y, -centre.z));
  return cornersOf(box).map((corner) => corner.applyMatrix4(turning).project(camera));
}

function extentOf(points: Vector3[]) {
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  return { left: Math.min(...xs), right: Math.max(...xs), bottom: Math.min(...ys), top: Math.max(...ys) };
}

describe("frameBox", () => {
  const turns = [0, 1, 2, 3].map((quarter) => (quarter * Math.PI) / 2);
  const cases = shapes.flatMap(([name, box]) => [
    { name, box, setup: thumbnail, where: "the thumbnail", turn: 0 },
    ...turns.flatMap((turn) => [
      { name, box, setup: view, where: "the 3D view", turn },
      // Between the quarters too: a box seen across its corners is at its widest.
      { name, box, setup: view, where: "the 3D view", turn: turn + Math.PI / 4 },
    ]),
  ]);

  it.each(cases)("$name keeps every corner inside $where, turned $turn rad, with room to spare", ({ box, setup, turn }) => {
    const { left, right, bottom, top } = extentOf(projected(box, setup, turn));
    for (const edge of [left, bottom]) expect(edge).toBeGreaterThan(-0.95);
    for (const edge of [right, top]) expect(edge).toBeLessThan(0.95);
  });

  it.each(shapes)("%s still fills a good part of the thumbnail", (_name, box) => {
    const { left, right, bottom, top } = extentOf(projected(box, thumbnail, 0));
    expect(Math.max(right - left, top - bottom) / 2).toBeGreaterThan(0.45);
  });

  it("frames a tall box and a long bar about as large as the largest extent did", () => {
    // The old distance: the largest extent filling the height, times the margin.
    const old = (largest: number) => (largest / 2 / Math.tan(Math.PI / 8)) * thumbnail.margin;
    for (const box of [boxOf(10, 60, 10), boxOf(120, 5, 5)]) {
      const framing = frameBox(box, 45, thumbnail.margin, thumbnail.direction);
      const largest = Math.max(...box.getSize(new Vector3()).toArray());
      expect(framing.position.distanceTo(framing.target) / old(largest)).toBeLessThan(1.05);
    }
  });

  it("looks at the box's centre from the given direction", () => {
    const centre = new Vector3(3, -2, 7);
    const framing = frameBox(boxOf(10, 10, 10, centre), 45, 1.7, view.direction);
    expect(framing.target.toArray()).toEqual(centre.toArray());
    const along = framing.position.clone().sub(centre).normalize();
    expect(along.dot(view.direction.clone().normalize())).toBeCloseTo(1, 9);
  });

  it.each([
    // Half the diagonal of 0.1 × √3 over tan(22.5°), times 1.7: about 0.355, near at its floor.
    ["a model 0.1 across keeps the near plane at its floor", boxOf(0.1, 0.1, 0.1), 0.3554, 0.01],
    ["a point is framed as one unit across", boxOf(0, 0, 0), 2.052, 0.02052],
    ["an empty box too", new Box3(), 2.052, 0.02052],
  ])("%s", (_name, box, distance, near) => {
    const framing = frameBox(box, 45, 1.7, view.direction);
    expect(framing.position.distanceTo(framing.target)).toBeCloseTo(distance, 3);
    expect(framing.near).toBeCloseTo(near, 5);
    expect(framing.far).toBeCloseTo(distance * 100, 1);
  });

  it("sizes a view taller than wide by its width", () => {
    const box = boxOf(10, 10, 10);
    const wide = frameBox(box, 45, 1.7, view.direction, 2);
    const narrow = frameBox(box, 45, 1.7, view.direction, 0.5);
    const distance = (framing: ReturnType<typeof frameBox>) => framing.position.distanceTo(framing.target);
    expect(distance(narrow)).toBeGreaterThan(distance(wide) * 1.8);
  });
});

describe("applyFraming", () => {
  it("moves the camera, sets its planes and looks at the target", () => {
    const camera = new PerspectiveCamera(45, 1, 0.1, 1000);
    const framing = frameBox(boxOf(10, 10, 10), 45, 1.7, view.direction);
    applyFraming(camera, framing);
    expect(camera.near).toBeCloseTo(framing.near, 9);
    expect(camera.far).toBeCloseTo(framing.far, 9);
    const looking = camera.getWorldDirection(new Vector3());
    expect(looking.dot(camera.position.clone().normalize().negate())).toBeCloseTo(1, 6);
  });
});
