import { menu_position } from "./context_menu";

describe("menu_position", () => {
  // A 1000 x 700 window; each row: the point, the menu's size, the corner it opens at.
  it.each([
    ["fits where asked", [300, 200], undefined, [300, 200]],
    ["estimated size at the right edge", [900, 200], undefined, [760, 200]],
    ["a menu wider than the estimate ends at the right edge", [900, 200], [310, 120], [690, 200]],
    ["a menu taller than the estimate ends at the bottom", [300, 650], [200, 180], [300, 520]],
    ["the bottom-right corner", [995, 695], [310, 180], [690, 520]],
    ["never above or left of the 4 pixel margin", [-20, -5], [200, 120], [4, 4]],
    ["a menu larger than the window keeps its top-left corner in view", [500, 300], [1200, 900], [4, 4]],
  ] as const)("%s", (_, [x, y], size, [left, top]) => {
    const extent = size && { width: size[0], height: size[1] };
    expect(menu_position(x, y, 1000, 700, extent)).toEqual({ left, top });
  });
});
