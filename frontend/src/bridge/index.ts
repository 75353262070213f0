// The page's one way to the native shell: nothing outside this folder touches window.__QUORVEL__.
export * from "./types";
export * from "./shell";
export * from "./commands";
export * from "./snapshot_bridge";
