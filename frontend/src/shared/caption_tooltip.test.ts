import { caption_tooltip } from "./caption_tooltip";

describe("caption_tooltip", () => {
  const shown = (text: string) => ({ text, shown: true, cut: false });
  // Each row: the label, what its caption shows, the tooltip.
  it.each([
    ["a caption that shows the label", "Set Away / AFK…", shown("Set Away / AFK…"), undefined],
    ["a caption without the label's ellipsis", "Connect…", shown("Connect"), undefined],
    ["a shorter caption", "Browse channels", shown("Browse"), "Browse channels"],
    ["a hidden caption", "Preferences", { text: "Preferences", shown: false, cut: false }, "Preferences"],
    [
      "a cut caption",
      "#a-very-long-channel",
      { text: "#a-very-long-channel", shown: true, cut: true },
      "#a-very-long-channel",
    ],
    ["no caption", "Help", null, "Help"],
  ] as const)("%s", (_, label, caption, tooltip) => {
    expect(caption_tooltip(label, caption)).toBe(tooltip);
  });
});
