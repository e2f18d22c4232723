import { Box3, PerspectiveCamera, Vector3 } from "three";
import { applyFraming, frameBox } from "./cameraFraming";

const from = new Vector3(0.8, 0.55, 1);
const cube = (side: number, centre = new Vector3()) =>
  new Box3().setFromCenterAndSize(centre, new Vector3(side, side, side));

describe("frameBox", () => {
  it("stands about 20.52 units from a cube of side 10, along the view direction", () => {
    const centre = new Vector3(3, -2, 7);
    const framing = frameBox(cube(10, centre), 45, 1.7, from);
    const offset = framing.position.clone().sub(centre);
    expect(offset.length()).toBeCloseTo(20.52, 2);
    expect(offset.x).toBeCloseTo(11.78, 2);
    expect(offset.y).toBeCloseTo(8.1, 2);
    expect(offset.z).toBeCloseTo(14.72, 2);
    expect(framing.target.toArray()).toEqual(centre.toArray());
    expect(framing.near).toBeCloseTo(0.2052, 4);
    expect(framing.far).toBeCloseTo(2052.1, 1);
  });

  it.each([
    ["a model 0.1 across keeps the near plane at its floor", cube(0.1), 0.2052, 0.01],
    ["a point is framed as one unit across", cube(0), 2.052, 0.02052],
    ["an empty box too", new Box3(), 2.052, 0.02052],
  ])("%s", (_name, box, distance, near) => {
    const framing = frameBox(box, 45, 1.7, from);
    expect(framing.position.distanceTo(framing.target)).toBeCloseTo(distance, 3);
    expect(framing.near).toBeCloseTo(near, 5);
  });

  it("sizes by the largest extent of a flat box", () => {
    const flat = new Box3(new Vector3(0, 0, 0), new Vector3(10, 0, 2));
    expect(frameBox(flat, 45, 1.7, from).far).toBeCloseTo(2052.1, 1);
  });
});

describe("applyFraming", () => {
  it("moves the camera, sets its planes and looks at the target", () => {
    const camera = new PerspectiveCamera(45, 1, 0.1, 1000);
    applyFraming(camera, frameBox(cube(10), 45, 1.7, from));
    expect(camera.near).toBeCloseTo(0.2052, 4);
    expect(camera.far).toBeCloseTo(2052.1, 1);
    const looking = camera.getWorldDirection(new Vector3());
    expect(looking.dot(camera.position.clone().normalize().negate())).toBeCloseTo(1, 6);
  });
});
