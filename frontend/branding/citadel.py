"""Writes citadel.svg: the 1536 x 1024 night painting behind the midnight look.

Deterministic: the stars and windows come from a seeded generator, so the
rendered PNG only changes when this script does.
"""
import random

W, H = 1536, 1024
rng = random.Random(1024)
out = []
add = out.append

add(f'<svg xmlns="http://www.w3.org/2000/svg" width="{W}" height="{H}" viewBox="0 0 {W} {H}">')
add("""<defs>
  <linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#070b1c"/><stop offset="0.45" stop-color="#15234a"/>
    <stop offset="0.75" stop-color="#2d3561"/><stop offset="1" stop-color="#4a3b52"/>
  </linearGradient>
  <radialGradient id="moon" cx="0.5" cy="0.5" r="0.5">
    <stop offset="0" stop-color="#fff8dc"/><stop offset="0.7" stop-color="#f1dfa4"/>
    <stop offset="1" stop-color="#f1dfa4" stop-opacity="0"/>
  </radialGradient>
  <radialGradient id="halo" cx="0.5" cy="0.5" r="0.5">
    <stop offset="0" stop-color="#f6e7b0" stop-opacity="0.35"/><stop offset="1" stop-color="#f6e7b0" stop-opacity="0"/>
  </radialGradient>
  <linearGradient id="far" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#27305a"/><stop offset="1" stop-color="#1a2143"/>
  </linearGradient>
  <linearGradient id="near" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#141a33"/><stop offset="1" stop-color="#0a0d1c"/>
  </linearGradient>
  <linearGradient id="mist" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#8d8fb8" stop-opacity="0"/><stop offset="0.5" stop-color="#8d8fb8" stop-opacity="0.22"/>
    <stop offset="1" stop-color="#8d8fb8" stop-opacity="0"/>
  </linearGradient>
  <filter id="soft"><feGaussianBlur stdDeviation="6"/></filter>
</defs>""")
add(f'<rect width="{W}" height="{H}" fill="url(#sky)"/>')

for _ in range(420):
    x, y = rng.uniform(0, W), rng.uniform(0, H * 0.62)
    r = rng.choice([0.6, 0.8, 1.0, 1.2, 1.6])
    o = rng.uniform(0.35, 0.95)
    add(f'<circle cx="{x:.1f}" cy="{y:.1f}" r="{r}" fill="#f4f1e6" opacity="{o:.2f}"/>')

add('<circle cx="1160" cy="210" r="220" fill="url(#halo)"/>')
add('<circle cx="1160" cy="210" r="74" fill="url(#moon)"/>')


def ridge(base, amplitude, step, fill, seed):
    g = random.Random(seed)
    points = [(0, H)]
    x = 0
    y = base
    while x <= W:
        y = max(base - amplitude, min(base + amplitude * 0.4, y + g.uniform(-amplitude, amplitude) * 0.35))
        points.append((x, y))
        x += step
    points.append((W, H))
    d = "M" + " L".join(f"{px:.0f} {py:.0f}" for px, py in points) + " Z"
    add(f'<path d="{d}" fill="{fill}"/>')


ridge(640, 120, 48, "url(#far)", 7)
add(f'<rect y="560" width="{W}" height="200" fill="url(#mist)" filter="url(#soft)"/>')

# The citadel on its crag: walls, towers with pointed roofs, lit windows.
add('<g fill="#0d1126">')
add('<path d="M420 760 L520 600 L600 585 L700 520 L860 515 L960 560 L1060 600 L1160 760 Z"/>')
towers = [(560, 430, 46, 120), (640, 360, 54, 170), (730, 280, 64, 240), (830, 340, 56, 190),
          (920, 410, 48, 150), (1000, 470, 40, 110)]
for x, top, w, h in towers:
    add(f'<rect x="{x}" y="{top}" width="{w}" height="{h + 200}"/>')
    add(f'<path d="M{x - 8} {top} L{x + w / 2} {top - w * 1.3:.0f} L{x + w + 8} {top} Z"/>')
    for cx in range(x, x + w, 12):
        add(f'<rect x="{cx}" y="{top - 4}" width="7" height="8"/>')
add('<rect x="540" y="540" width="500" height="80"/>')
add("</g>")
for x, top, w, h in towers:
    for _ in range(rng.randint(2, 5)):
        wx = x + rng.uniform(8, w - 14)
        wy = top + rng.uniform(20, h)
        add(f'<rect x="{wx:.0f}" y="{wy:.0f}" width="5" height="9" fill="#f3c46b" opacity="{rng.uniform(0.6, 1):.2f}"/>')
        add(f'<rect x="{wx - 4:.0f}" y="{wy - 4:.0f}" width="13" height="17" fill="#f3c46b" opacity="0.12"/>')
add('<path d="M730 280 L762 196 L794 280" fill="none" stroke="#ba9751" stroke-width="2" opacity="0.5"/>')
add('<path d="M762 196 v-40 l26 10 -26 10" fill="#8b2d2a" stroke="#0d1126" stroke-width="2"/>')

ridge(800, 70, 32, "url(#near)", 11)
add(f'<rect y="840" width="{W}" height="184" fill="url(#mist)" opacity="0.6" filter="url(#soft)"/>')
add("</svg>")

with open("citadel.svg", "w") as f:
    f.write("\n".join(out) + "\n")
