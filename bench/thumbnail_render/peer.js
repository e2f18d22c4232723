// The peer: a bare three.js loop with one reused renderer, doing what a thumbnail needs (load
// through three's STL loader, frame, draw, read back as PNG) with the app's settings, and
// nothing else: no page around it, no store.
import {
  ACESFilmicToneMapping,
  AmbientLight,
  Box3,
  DirectionalLight,
  Mesh,
  MeshStandardMaterial,
  PerspectiveCamera,
  Scene,
  SRGBColorSpace,
  Vector3,
  WebGLRenderer,
} from "three";
import { STLLoader } from "three/examples/jsm/loaders/STLLoader.js";

async function renderAll(urls) {
  const renderer = new WebGLRenderer({ alpha: true, antialias: true, preserveDrawingBuffer: true });
  renderer.setPixelRatio(2);
  renderer.setSize(400, 400, false);
  renderer.outputColorSpace = SRGBColorSpace;
  renderer.toneMapping = ACESFilmicToneMapping;
  renderer.setClearColor(0x000000, 0);
  const scene = new Scene();
  scene.add(new AmbientLight(0xffffff, 0.75));
  const key = new DirectionalLight(0xffffff, 1.1);
  key.position.set(5, 8, 5);
  const fill = new DirectionalLight("#cfd6e0", 0.4);
  fill.position.set(-5, -2, -5);
  scene.add(key, fill);
  const camera = new PerspectiveCamera(45, 1, 0.1, 1000);
  const material = new MeshStandardMaterial({ color: "#c4c8cf", roughness: 0.55, metalness: 0.1 });
  const loader = new STLLoader();
  const direction = new Vector3(0.85, 0.6, 1).normalize();

  const finished = [];
  let bytes = 0;
  for (const url of urls) {
    const geometry = await loader.loadAsync(url);
    const mesh = new Mesh(geometry, material);
    const box = new Box3().setFromObject(mesh);
    const centre = box.getCenter(new Vector3());
    mesh.position.sub(centre);
    const size = box.getSize(new Vector3());
    const largest = Math.max(size.x, size.y, size.z) || 1;
    const distance = (largest / 2 / Math.tan(((45 / 2) * Math.PI) / 180)) * 1.6;
    camera.position.copy(direction).multiplyScalar(distance);
    camera.near = Math.max(distance / 100, 0.01);
    camera.far = distance * 100;
    camera.lookAt(0, 0, 0);
    camera.updateProjectionMatrix();
    scene.add(mesh);
    renderer.render(scene, camera);
    bytes += renderer.domElement.toDataURL("image/png").length;
    scene.remove(mesh);
    geometry.dispose();
    finished.push(performance.now());
  }
  renderer.dispose();
  renderer.forceContextLoss();
  return { finished, bytes };
}

window.thumbnailPeer = renderAll;
