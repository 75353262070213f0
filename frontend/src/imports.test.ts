// Imports point one way: bridge/ at the bottom, shared/ (the page's common vocabulary) on it, the
// areas above, and desktop/ alone on top, composing them. Test files and their helpers are free.
const SOURCES = import.meta.glob<string>(["./**/*.ts", "./**/*.tsx", "!./**/*.test.*"], {
  query: "?raw",
  import: "default",
  eager: true,
});

/** The top folder of a path relative to src ("chat/ChatWindow.tsx" → "chat"), "" for src itself. */
function folder_of(file: string): string {
  const parts = file.split("/");
  return parts.length > 1 ? parts[0]! : "";
}

/** Resolves a relative specifier against the folder of `file`; undefined when it leaves src. */
function resolve(file: string, specifier: string): string | undefined {
  const parts = file.split("/").slice(0, -1);
  for (const part of specifier.split("/")) {
    if (part === "..") {
      if (parts.length === 0) return undefined;
      parts.pop();
    } else if (part !== ".") {
      parts.push(part);
    }
  }
  return parts.join("/");
}

/** folder → the folders its files import from, with one importing file for each. */
function folder_imports(files: Record<string, string>): Map<string, Map<string, string>> {
  const edges = new Map<string, Map<string, string>>();
  for (const [file, text] of Object.entries(files)) {
    const from = folder_of(file);
    for (const match of text.matchAll(/(?:from|import)\s*\(?\s*"(\.{1,2}\/[^"]+)"/g)) {
      const target = resolve(file, match[1]!);
      if (target === undefined) continue;
      const to = folder_of(target);
      if (to === from) continue;
      if (!edges.has(from)) edges.set(from, new Map());
      edges.get(from)!.set(to, file);
    }
  }
  return edges;
}

/** One cycle among the folders, as a path that ends where it starts, or none. */
function find_cycle(edges: Map<string, Map<string, string>>): string[] | undefined {
  const done = new Set<string>();
  const on_path: string[] = [];
  const visit = (node: string): string[] | undefined => {
    const at = on_path.indexOf(node);
    if (at >= 0) return [...on_path.slice(at), node];
    if (done.has(node)) return undefined;
    on_path.push(node);
    for (const next of edges.get(node)?.keys() ?? []) {
      const cycle = visit(next);
      if (cycle) return cycle;
    }
    on_path.pop();
    done.add(node);
    return undefined;
  };
  for (const node of edges.keys()) {
    const cycle = visit(node);
    if (cycle) return cycle;
  }
  return undefined;
}

describe("import direction", () => {
  const files = Object.fromEntries(
    Object.entries(SOURCES).map(([file, text]) => [file.replace(/^\.\//, ""), text]),
  );
  const edges = folder_imports(files);
  const imports_of = (folder: string) =>
    [...(edges.get(folder) ?? new Map<string, string>()).entries()].map(([to, by]) => `${to} (${by})`);

  it("reads the page's sources", () => {
    expect(Object.keys(files)).toContain("desktop/Desktop.tsx");
    expect(Object.keys(files).some((file) => file.endsWith(".test.ts"))).toBe(false);
  });

  it("keeps the bridge at the bottom and the shared vocabulary on the bridge alone", () => {
    expect(imports_of("bridge")).toEqual([]);
    expect(imports_of("shared").filter((entry) => !entry.startsWith("bridge "))).toEqual([]);
  });

  it("lets only the page's entry import desktop/, and no page file import the test helpers", () => {
    const offenders = [...edges.entries()].flatMap(([from, targets]) =>
      [...targets.entries()]
        .filter(([to]) => (to === "desktop" && from !== "") || to === "test")
        .map(([to, by]) => `${by} → ${to}`),
    );
    expect(offenders).toEqual([]);
  });

  it("has no cycle between folders", () => {
    expect(find_cycle(edges)).toBeUndefined();
  });

  it("finds a cycle and an upward import when there is one", () => {
    const made = folder_imports({
      "chat/a.ts": 'import { b } from "../workspace/b";',
      "workspace/b.ts": 'import type { a } from "../chat/a";',
      "shared/c.ts": 'import { d } from "../desktop/d";\nimport x from "../../../manifest/x.json";',
    });
    expect(find_cycle(made)).toEqual(["chat", "workspace", "chat"]);
    expect([...(made.get("shared")?.keys() ?? [])]).toEqual(["desktop"]);
  });
});
