import { useDesktop } from "../shared/desktop_context";
import { RetroDialog } from "../shared/RetroDialog";

const CONVERSATIONS: [string, string][] = [
  ["/join #channel", "Join or create a channel"],
  ["/query nickname", "Open a private conversation"],
  ["/msg nickname message", "Send a private message"],
  ["/me action", "Describe what you are doing"],
  ["/part", "Leave the current channel"],
  ["/nick newname", "Request a new nickname"],
  ["/topic [text]", "Read or request a topic change; /topic -clear clears it when permitted."],
  ["/away [reason]", "Set Away / AFK after server confirmation."],
  ["/back", "Return to Available."],
  ["/whois nickname", "Ask for public user information"],
  ["/quit", "Disconnect from the community"],
];

const SHORTCUTS: [string, string][] = [
  ["Ctrl+J / Ctrl+N", "Join / private conversation"],
  ["Ctrl+Tab / Ctrl+Q", "Next window / next query"],
  ["Ctrl+F4", "Close active child window"],
  ["Ctrl+Shift+T / C", "Tile / cascade windows"],
  ["Ctrl+, / F1", "Preferences / this help"],
  ["↑ / ↓ in message input", "Recall input history"],
  ["Shift+F10 on a member", "Open member actions"],
];

function Section({ heading, entries }: { heading: string; entries: [string, string][] }) {
  return (
    <section>
      <h3>{heading}</h3>
      <dl>
        {entries.map(([term, description]) => (
          <div key={term}>
            <dt>{term}</dt>
            <dd>{description}</dd>
          </div>
        ))}
      </dl>
    </section>
  );
}

export function HelpDialog() {
  const { close_dialog } = useDesktop();
  return (
    <RetroDialog title="Commands & shortcuts" onClose={close_dialog} wide>
      <p className="help-intro">A good chat is only a few keystrokes away.</p>
      <div className="help-columns">
        <Section heading="Conversations" entries={CONVERSATIONS} />
        <Section heading="Desktop shortcuts" entries={SHORTCUTS} />
      </div>
      <div className="dialog-actions">
        <button type="button" className="default-button" onClick={close_dialog}>
          Close
        </button>
      </div>
    </RetroDialog>
  );
}
