import { Component, type ReactNode } from "react";

export const PAGE_FAILED = "Quorvel could not show this page. Reopen Quorvel to continue.";

interface State {
  failed: boolean;
}

/** The page's last line of defence: a fault while rendering shows a short message, not a blank page. */
export class PageErrorBoundary extends Component<{ children: ReactNode }, State> {
  override state: State = { failed: false };

  static getDerivedStateFromError(): State {
    return { failed: true };
  }

  override render() {
    if (!this.state.failed) return this.props.children;
    return (
      <main className="desktop page-error" role="alert">
        <p>{PAGE_FAILED}</p>
      </main>
    );
  }
}
