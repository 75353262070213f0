import { memo, type Dispatch, type SetStateAction } from "react";
import { useStore, type Store } from "../bridge/store";
import type { Preferences } from "../bridge/types";
import { useDesktop } from "../shared/desktop_context";
import { AboutDialog } from "./AboutDialog";
import { AwayDialog } from "./AwayDialog";
import { ConnectDialog } from "./ConnectDialog";
import type { DialogTexts } from "./dialog_texts";
import { ExitDialog } from "./ExitDialog";
import { HelpDialog } from "./HelpDialog";
import { PersonDialog } from "./PersonDialog";
import { PreferencesDialog } from "./PreferencesDialog";

/**
 * The fields of `Desktop` that the dialogs edit; each keeps its text while its dialog is closed.
 * The texts come from their own store, which these dialogs alone read.
 */
export interface DialogFields {
  texts: Store<DialogTexts>;
  set_connect_nickname: Dispatch<SetStateAction<string>>;
  set_query_name: Dispatch<SetStateAction<string>>;
  set_new_nickname: Dispatch<SetStateAction<string>>;
  set_away_reason: Dispatch<SetStateAction<string>>;
  preferences_draft: Preferences;
  set_preferences_draft: Dispatch<SetStateAction<Preferences>>;
  submit_connect: () => void;
}

/** The one shown dialog of the single-dialog set. */
export const DesktopDialogs = memo(function DesktopDialogs({ fields }: { fields: DialogFields }) {
  const { dialog } = useDesktop();
  const texts = useStore(fields.texts);
  switch (dialog) {
    case "connect":
      return (
        <ConnectDialog
          nickname={texts.connect_nickname}
          onNickname={fields.set_connect_nickname}
          onSubmit={fields.submit_connect}
        />
      );
    case "query":
      return <PersonDialog mode="query" value={texts.query_name} onChange={fields.set_query_name} />;
    case "nickname":
      return <PersonDialog mode="nickname" value={texts.new_nickname} onChange={fields.set_new_nickname} />;
    case "preferences":
      return <PreferencesDialog draft={fields.preferences_draft} onDraft={fields.set_preferences_draft} />;
    case "away":
      return <AwayDialog reason={texts.away_reason} onReason={fields.set_away_reason} />;
    case "help":
      return <HelpDialog />;
    case "about":
      return <AboutDialog />;
    case "exit":
      return <ExitDialog />;
    default:
      return null;
  }
});
