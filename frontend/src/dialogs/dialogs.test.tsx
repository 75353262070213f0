import { screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import type { Preferences } from "../bridge/types";
import { default_preferences } from "../shared/default_preferences";
import { make_snapshot } from "../test/fixtures";
import { drawn_store, render_in_desktop } from "../test/render_in_desktop";
import { AboutDialog } from "./AboutDialog";
import { AwayDialog } from "./AwayDialog";
import { ExitDialog } from "./ExitDialog";
import { font_size_label, FONT_SIZES } from "./font_sizes";
import { PersonDialog } from "./PersonDialog";
import { PreferencesDialog } from "./PreferencesDialog";

describe("font size labels", () => {
  it("read 86% to 157% under classic and pixels under midnight", () => {
    expect(FONT_SIZES.map((size) => font_size_label(size, "classic"))).toEqual([
      "86%",
      "93%",
      "100%",
      "107%",
      "114%",
      "129%",
      "143%",
      "157%",
    ]);
    expect(FONT_SIZES.map((size) => font_size_label(size, "midnight"))).toEqual(
      FONT_SIZES.map((size) => `${size} pixels`),
    );
  });
});

describe("Preferences dialog", () => {
  const stored: Preferences = {
    ...default_preferences(),
    theme: "midnight",
    font_size: 18,
    timestamps: false,
    layouts: [{ key: "status:status", x: 1, y: 2, width: 300, height: 200, mode: "normal" }],
  };
  const saved = [{ key: "channel:#a", x: 0, y: 0, width: 400, height: 300, mode: "maximized" as const }];

  function Harness() {
    const [draft, set_draft] = useState(stored);
    return <PreferencesDialog draft={draft} onDraft={set_draft} />;
  }

  it("relabels the sizes when the theme changes in the dialog", async () => {
    render_in_desktop(<Harness />);
    const size = screen.getByLabelText("Message text size");
    expect(size).toHaveDisplayValue("18 pixels");
    await userEvent.selectOptions(screen.getByLabelText("Chat background"), "classic");
    expect(size).toHaveDisplayValue("129%");
  });

  it("Defaults then Cancel saves nothing; Defaults then Apply saves the defaults with the saved layouts", async () => {
    const { api } = render_in_desktop(<Harness />, { saved_layouts: saved });
    await userEvent.click(screen.getByText("Defaults"));
    expect(screen.getByLabelText("Show local receive times")).toBeChecked();
    await userEvent.click(screen.getByText("Cancel"));
    expect(api.run_command).not.toHaveBeenCalled();
    expect(api.close_dialog).toHaveBeenCalledOnce();

    await userEvent.click(screen.getByText("Apply"));
    const record = { ...default_preferences(), layouts: saved };
    expect(api.run_command).toHaveBeenCalledWith("save_preferences", { preferences: record });
    expect(api.set_preferences).toHaveBeenCalledWith(record);
    expect(api.set_busy).toHaveBeenNthCalledWith(1, true);
    expect(api.set_busy).toHaveBeenLastCalledWith(false);
    expect(api.close_dialog).toHaveBeenCalledTimes(2);
  });

  it("stays open when the save is refused", async () => {
    const { api } = render_in_desktop(<Harness />, { run_command: vi.fn(async () => false) });
    await userEvent.click(screen.getByText("Apply"));
    expect(api.set_preferences).not.toHaveBeenCalled();
    expect(api.close_dialog).not.toHaveBeenCalled();
    expect(api.set_busy).toHaveBeenLastCalledWith(false);
  });
});

describe("Set Away", () => {
  const ready = { ready: true, drawn: drawn_store(make_snapshot({ status: "ready", away_limit: 10 })) };

  it.each([
    ["Getting\tfood", "Away reason cannot contain control characters or line breaks."],
    ["a".repeat(11), "Away reason must be at most 10 UTF-8 bytes."],
  ])("refuses %j before sending", async (reason, text) => {
    const { api } = render_in_desktop(<AwayDialog reason={reason} onReason={() => undefined} />, ready);
    await userEvent.click(screen.getByText("Set Away", { selector: "button" }));
    expect(api.set_banner).toHaveBeenCalledWith(text);
    expect(api.submit_input).not.toHaveBeenCalled();
  });

  it.each([
    ["", "/away"],
    ["brb", "/away brb"],
  ])("sends %j as %j and closes", async (reason, line) => {
    const { api } = render_in_desktop(<AwayDialog reason={reason} onReason={() => undefined} />, ready);
    await userEvent.click(screen.getByText("Set Away", { selector: "button" }));
    expect(api.submit_input).toHaveBeenCalledWith(line);
    expect(api.close_dialog).toHaveBeenCalled();
  });

  it("is disabled until ready", () => {
    render_in_desktop(<AwayDialog reason="" onReason={() => undefined} />);
    expect(screen.getByText("Set Away", { selector: "button" })).toBeDisabled();
  });
});

describe("Private conversation and Change nickname", () => {
  it.each([
    ["query", "Open conversation", "/query bob", true],
    ["nickname", "Change", "/nick bob", false],
  ] as const)("%s submits %j and closes only on success", async (mode, button, line, accepted) => {
    const submit_input = vi.fn(async () => accepted);
    const { api } = render_in_desktop(<PersonDialog mode={mode} value="bob" onChange={() => undefined} />, {
      submit_input,
    });
    expect(screen.getByRole("textbox")).toHaveFocus();
    await userEvent.click(screen.getByText(button));
    expect(submit_input).toHaveBeenCalledWith(line);
    expect(api.close_dialog).toHaveBeenCalledTimes(accepted ? 1 : 0);
  });
});

describe("About and Exit", () => {
  it("About falls back when the version is unknown", () => {
    render_in_desktop(<AboutDialog />);
    expect(screen.getByText(/Linux desktop application · Version unavailable/)).toBeInTheDocument();
  });

  it.each([
    [false, "Close Quorvel?"],
    [true, "Disconnect and close Quorvel?"],
  ])(
    "Exit asks while active=%s: %s, Stay has the focus, Exit closes the window",
    async (active, question) => {
      const { api } = render_in_desktop(<ExitDialog />, { active });
      expect(screen.getByText(question)).toBeInTheDocument();
      expect(screen.getByText("Stay")).toHaveFocus();
      await userEvent.click(screen.getByText("Exit"));
      expect(api.run_command).toHaveBeenCalledWith("window_action", { request: { action: "close" } });
    },
  );
});
