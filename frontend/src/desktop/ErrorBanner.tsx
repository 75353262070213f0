import { ErrorFeedback } from "../shared/ErrorFeedback";

export interface ErrorBannerProps {
  banner: string;
  bridge_error: string;
  session_error: string | null | undefined;
  /** The session's error that the user dismissed; it shows again once the session's error changes. */
  dismissed_error: string | null;
  onDismiss: () => void;
  onDismissSession: (text: string) => void;
}

/**
 * The page's own error first, then the bridge's, then the session's. The page's own and the
 * session's dismiss (the session keeps its error until the next Connect); the bridge's never does.
 */
export function ErrorBanner(props: ErrorBannerProps) {
  const { banner, bridge_error } = props;
  const { session_error, dismissed_error } = props;
  const session = session_error && session_error !== dismissed_error ? session_error : "";
  const text = banner || bridge_error || session;
  if (!text) return null;
  const dismiss = banner ? props.onDismiss : bridge_error ? undefined : () => props.onDismissSession(session);
  return (
    <div className="error-banner" role="alert">
      <strong>!</strong>
      <ErrorFeedback error={text} />
      {dismiss && (
        <button type="button" aria-label="Dismiss error" onClick={dismiss}>
          ×
        </button>
      )}
    </div>
  );
}
