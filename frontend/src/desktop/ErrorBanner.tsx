import { ErrorFeedback } from "../shared/ErrorFeedback";

export interface ErrorBannerProps {
  banner: string;
  bridge_error: string;
  session_error: string | null | undefined;
  onDismiss: () => void;
}

/** The page's own error first, then the bridge's, then the session's; only the page's own dismisses. */
export function ErrorBanner({ banner, bridge_error, session_error, onDismiss }: ErrorBannerProps) {
  const text = banner || bridge_error || session_error || "";
  if (!text) return null;
  return (
    <div className="error-banner" role="alert">
      <strong>!</strong>
      <ErrorFeedback error={text} />
      {banner && (
        <button type="button" aria-label="Dismiss error" onClick={onDismiss}>
          ×
        </button>
      )}
    </div>
  );
}
