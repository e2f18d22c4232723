import { Component, type ErrorInfo, type ReactNode } from "react";
import { useLocation } from "react-router-dom";
import { Button } from "../components/Button";
import { EmptyState } from "../components/EmptyState";
import { failureText } from "../lib/failureText";

interface State {
  error: string | null;
}

interface Props {
  children: ReactNode;
  /** Reloads the page; the window's own reload unless a test gives another. */
  onReload?: () => void;
}

/**
 * A page that throws while it renders says so in its place, with the sidebar still there, rather
 * than leaving the window blank (React removes the whole tree on an error nothing catches).
 */
class Boundary extends Component<Props, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return {
      error: failureText(
        "The page could not be shown",
        error,
        "Reload it, or pick another page on the left; your files are not affected.",
      ),
    };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("Page failure:", error, info.componentStack);
  }

  render() {
    if (this.state.error === null) return this.props.children;
    const reload = this.props.onReload ?? (() => window.location.reload());
    return (
      <div role="alert" className="flex flex-1 items-center justify-center overflow-auto">
        <EmptyState
          emoji="⚠️"
          title="This page stopped working"
          description={this.state.error}
          action={<Button onClick={reload}>Reload the page</Button>}
        />
      </div>
    );
  }
}

/** One boundary per route: moving to another page starts it afresh. */
export function PageFailureBoundary(props: Props) {
  const { pathname } = useLocation();
  return <Boundary key={pathname} {...props} />;
}
