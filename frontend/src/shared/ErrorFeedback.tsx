import { friendly_error } from "./friendly_error";

/** An error text in its friendly form, with the text as it came under Details. */
export function ErrorFeedback({ error }: { error: string }) {
  const friendly = friendly_error(error);
  return (
    <div className="error-feedback">
      {friendly ?? error}
      {friendly !== undefined && (
        <details>
          <summary>Details</summary>
          <div className="error-technical">{error}</div>
        </details>
      )}
    </div>
  );
}
