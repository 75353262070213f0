import { render } from "@testing-library/react";
import { PixelIcon } from "./PixelIcon";
import { classic_icon_art, fantasy_icon_art, ICON_NAMES } from "./icon_art";

describe("PixelIcon", () => {
  it.each(ICON_NAMES)("draws %s in both looks", (name) => {
    const { container } = render(<PixelIcon name={name} />);
    const svg = container.querySelector("svg.pixel-icon")!;
    expect(svg.getAttribute("viewBox")).toBe("0 0 16 16");
    expect(svg.getAttribute("aria-hidden")).toBe("true");
    const classic = svg.querySelectorAll("g.classic-art path");
    const fantasy = svg.querySelectorAll("g.fantasy-art path");
    expect(classic).toHaveLength(2);
    expect(fantasy).toHaveLength(3);
    expect(svg.querySelector("g.fantasy-art")!.getAttribute("transform")).toBe("scale(0.6666667)");
    expect(classic[0]!.getAttribute("d")).not.toBe("");
    expect(fantasy[2]!.getAttribute("d")).not.toBe("");
  });

  it("takes the colours of the icon table", () => {
    expect(classic_icon_art("disconnect")).toMatchObject({ fill: "#d42e24", detailStroke: "#8a2925" });
    expect(classic_icon_art("join")).toMatchObject({ fill: "#21bd35", detailStroke: "#22513a" });
    expect(classic_icon_art("close")).toMatchObject({ fill: "#c0c0c0", detailStroke: "#173b6c" });
    expect(classic_icon_art("settings")).toMatchObject({ fill: "#f6cc32", detailStroke: "#74521e" });
    expect(fantasy_icon_art("connect")).toMatchObject({ fill: "#255c96", detailStroke: "#6cb5ee" });
    expect(fantasy_icon_art("send")).toMatchObject({ fill: "#94703b", detailStroke: "#e4be73" });
    expect(fantasy_icon_art("disconnect").fill).toBe("#9b3935");
  });
});
