import { readdirSync } from "node:fs";
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

// The page's floors, bottom to top: a folder of src imports only from the floors below its own,
// never from its floor or above, and only the page's entry (src/main.tsx) stands above desktop/.
// test/ (the tests' helpers) and styles/ (the entry's style sheets) stand on no floor; tests and
// their helpers are free. Every other folder must stand on one.
const FLOORS = [
  ["bridge"],
  ["shared", "icons"],
  ["channels"],
  ["chat", "navigator", "dialogs"],
  ["workspace", "reports"],
  ["chrome"],
  ["desktop"],
];
const OFF_FLOOR = ["test", "styles"];
const placed = new Set([...FLOORS.flat(), ...OFF_FLOOR]);
for (const entry of readdirSync(`${import.meta.dirname}/src`, { withFileTypes: true })) {
  if (entry.isDirectory() && !placed.has(entry.name)) {
    throw new Error(`eslint.config.js: put src/${entry.name}/ on one of the page's floors`);
  }
}

/** For each folder, the import specifiers that reach its own floor or one above it. */
const floor_zones = FLOORS.flatMap((floor, level) =>
  floor.map((folder) => {
    const above = [
      ...FLOORS.slice(level)
        .flat()
        .filter((other) => other !== folder),
      ...OFF_FLOOR,
    ];
    const below = FLOORS.slice(0, level).flat();
    return {
      files: [`src/${folder}/**/*.{ts,tsx}`],
      ignores: ["src/**/*.test.{ts,tsx}"],
      rules: {
        "no-restricted-imports": [
          "error",
          {
            patterns: [
              {
                regex: `^(\\.\\./)+(${above.join("|")})(/|$)`,
                message: `${folder}/ imports only from the floors below it: ${below.join(", ") || "none"}.`,
              },
            ],
          },
        ],
      },
    };
  }),
);

export default tseslint.config(
  { ignores: ["dist/"] },
  js.configs.recommended,
  tseslint.configs.recommendedTypeChecked,
  {
    languageOptions: {
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    plugins: { "react-hooks": reactHooks },
    rules: {
      // The compiler's checks too: a render touches no ref and an effect sets no state at once, so
      // what shows follows from props and state alone. Its warnings fail the lint like the rest.
      ...reactHooks.configs["recommended-latest"].rules,
      "react-hooks/exhaustive-deps": "error",
      "react-hooks/incompatible-library": "error",
      "react-hooks/unsupported-syntax": "error",
      // A component the compiler cannot read yet (a `finally`, say) would escape every check above.
      "react-hooks/todo": "error",
      // As the compiler's unused-parameter check: a leading underscore marks one kept for its place.
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
      // The native shell rejects a command with its refusal text, a string, and the page passes it on.
      "@typescript-eslint/prefer-promise-reject-errors": "off",
      // The page's interfaces are plain objects of closures; nothing reads `this`.
      "@typescript-eslint/unbound-method": "off",
    },
  },
  ...floor_zones,
  {
    files: ["src/**/*.test.{ts,tsx}", "src/test/**"],
    rules: {
      // Stubs of commands that answer a promise are written as async functions.
      "@typescript-eslint/require-await": "off",
      // A fake shell throws what the real one may: a bare refusal text.
      "@typescript-eslint/only-throw-error": "off",
    },
  },
  {
    files: ["eslint.config.js", "scripts/*.mjs"],
    extends: [tseslint.configs.disableTypeChecked],
  },
);
