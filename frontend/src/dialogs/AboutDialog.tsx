import settings from "../../../manifest/settings.json";
import { useDesktop } from "../shared/desktop_context";
import { RetroDialog } from "../shared/RetroDialog";

export function AboutDialog() {
  const { app_version, close_dialog } = useDesktop();
  return (
    <RetroDialog title="About Quorvel" onClose={close_dialog}>
      <div className="about-brand">
        <img src="/branding/quorvel-icon-64.png" width={64} height={64} alt="Official Quorvel badge" />
        <div>
          <h2>Quorvel</h2>
          <p>Kep Kep. Talk Talk.</p>
        </div>
      </div>
      <p>A place to find your party, trade stories, and stay awhile.</p>
      <p>
        Free to download. Free to use.
        <br />
        Original Quorvel artwork and interface.
      </p>
      <p className="dialog-note">
        {"Linux desktop application · "}
        {app_version || "Version unavailable"}
        <br />
        {"Official website: "}
        {settings.website}
      </p>
      <div className="dialog-actions">
        <button type="button" className="default-button" onClick={close_dialog}>
          Close
        </button>
      </div>
    </RetroDialog>
  );
}
