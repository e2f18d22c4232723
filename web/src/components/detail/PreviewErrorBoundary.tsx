import { Component, type ErrorInfo, type ReactNode } from "react";
import { fileNotFound, isFileNotFound } from "../../lib/fetchAsset";
import { isTooLarge, tooLargeToPreview } from "../../parsing/tooLarge";

interface State {
  error: string | null;
}

const shownLength = 80;

// The loader cache words a failure "Could not load <address>: <reason>"; the address is long and
// says nothing the user does not know.
const loadFailure = /^Could not load \S*: /;

/** What the panel shows of a failure: its reason, cut to fit. */
export function shownFailure(error: unknown): string {
  if (isFileNotFound(error)) return fileNotFound;
  if (isTooLarge(error)) return tooLargeToPreview;
  const message = error instanceof Error ? error.message : "";
  return message.replace(loadFailure, "").slice(0, shownLength);
}

/** Once anything inside fails, shows the failure panel for the rest of its life. */
export class PreviewErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: shownFailure(error) };
  }

  componentDidCatch(error: unknown, _info: ErrorInfo) {
    console.error("3D preview error:", error instanceof Error ? error.message : error);
  }

  render() {
    if (this.state.error === null) return this.props.children;
    return (
      <div className="w-full h-full bg-mw-elevated flex flex-col items-center justify-center gap-2 text-mw-text-dim">
        <span className="text-4xl">⚠️</span>
        <span className="text-xs text-center px-4">Preview unavailable</span>
        <span className="text-xs text-center px-4 max-w-full break-all">{this.state.error}</span>
      </div>
    );
  }
}
