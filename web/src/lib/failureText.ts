import { errorText } from "../api/transport";
import type { Model } from "../api/types";

/** "<what failed>: <the error's text>. <what to do>" — one shape for every failure the user sees. */
export function failureText(what: string, error: unknown, todo: string): string {
  const reason = errorText(error).trim().replace(/\.$/, "");
  return `${what}: ${reason || "no reason was given"}. ${todo}`;
}

// The actions a model's card, row and detail panel offer on every screen that lists models.

export const openInExplorerFailure = (model: Model, error: unknown) =>
  failureText(`"${model.name}" could not be shown in Explorer`, error, "Check that its file is still in the vault.");

export const openInViewerFailure = (model: Model, error: unknown) =>
  failureText(
    `"${model.name}" could not be opened in the viewer`,
    error,
    "Check that Vandrel 3D Viewer is installed, then try again.",
  );

export const deleteModelFailure = (model: Model, error: unknown) =>
  failureText(`"${model.name}" could not be deleted`, error, "It is still in the vault; try again.");

/** A web address the shell would not hand to the browser. */
export const openLinkFailure = (address: string, error: unknown) =>
  failureText("The link could not be opened in your browser", error, `Open ${address} in your browser yourself.`);
