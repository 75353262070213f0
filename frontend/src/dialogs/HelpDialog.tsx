import { HELP_COMMANDS } from "../bridge/contract";
import { useDesktop } from "../shared/desktop_context";
import { RetroDialog } from "../shared/RetroDialog";

const SHORTCUTS: readonly (readonly [string, string])[] = [
  ["Ctrl+J / Ctrl+N", "Join / private conversation"],
  ["Ctrl+Tab / Ctrl+Q", "Next window / next query"],
  ["Ctrl+F4", "Close active child window"],
  ["Ctrl+Shift+T / C", "Tile / cascade windows"],
  ["Ctrl+, / F1", "Preferences / this help"],
  ["↑ / ↓ in message input", "Recall input history"],
  ["Shift+F10 on a member", "Open member actions"],
];

function Section({ heading, entries }: { heading: string; entries: readonly (readonly [string, string])[] }) {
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
        <Section heading="Conversations" entries={HELP_COMMANDS} />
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
