// A project holding many small models from one archive, extracted through the command-line
// dispatcher on the app's vault: the page's calls are bounded by WebDriver's script time-out.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { appBinary } from "./app.mjs";
import { storedZip } from "./modelFiles.mjs";

const ipcTool = path.join(path.dirname(appBinary), "dizor-ipc");
const swatch = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 3"><rect width="4" height="3" fill="#a3c195"/></svg>';

/** Creates the project `name` holding `count` SVG models (part0000.svg, ...); returns the project. */
export async function projectOfSvgs(app, name, count) {
  const zip = path.join(app.home, `${name}.zip`);
  fs.writeFileSync(
    zip,
    storedZip(Array.from({ length: count }, (_, i) => [`part${String(i).padStart(4, "0")}.svg`, swatch])),
  );
  const project = await app.call("create_project", { name });
  const answer = execFileSync(ipcTool, {
    input: JSON.stringify({ cmd: "extract_zip_to_project", args: { projectId: project.id, zipPath: zip } }) + "\n",
    env: app.env,
    maxBuffer: 64 << 20,
  });
  const extracted = JSON.parse(answer).ok;
  if (extracted?.length !== count) throw new Error(`extracted ${extracted?.length} of ${count} models`);
  fs.rmSync(zip);
  return project;
}
