import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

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
    files: ["eslint.config.js"],
    extends: [tseslint.configs.disableTypeChecked],
  },
);
