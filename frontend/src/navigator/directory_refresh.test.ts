import { describe, expect, it } from "vitest";
import {
  idle_refresh,
  observe_refresh,
  refuse_refresh,
  start_refresh,
  type DirectoryFacts,
  type DirectoryRefresh,
} from "./directory_refresh";

const facts = (change: Partial<DirectoryFacts> = {}): DirectoryFacts => ({
  ready: true,
  epoch: 1,
  listing: false,
  generation: 3,
  failed: false,
  ...change,
});

const asking: DirectoryRefresh = { ready: true, epoch: 1, pending: { base: 3 } };
const quiet: DirectoryRefresh = { ready: true, epoch: 1, pending: null };

describe("observe_refresh", () => {
  it.each<[string, DirectoryRefresh, Partial<DirectoryFacts>, DirectoryRefresh["pending"]]>([
    ["asks when first seen ready", idle_refresh, {}, { base: 3 }],
    ["does not ask while offline", idle_refresh, { ready: false }, null],
    ["does not ask while a list is arriving", idle_refresh, { listing: true }, null],
    ["asks again on a new connection", quiet, { epoch: 2, generation: 5 }, { base: 5 }],
    ["keeps waiting while the list arrives", asking, { listing: true, generation: 4 }, { base: 3 }],
    ["ends once a newer list is complete", asking, { generation: 4 }, null],
    ["ends with the connection", asking, { ready: false }, null],
    ["answered and reconnected at once, asks anew", asking, { epoch: 2, generation: 4 }, { base: 4 }],
    ["a new connection does not stack a second request", asking, { epoch: 2 }, { base: 3 }],
    ["waits for the user on a connection after a list timed out", quiet, { epoch: 2, failed: true }, null],
    ["opening asks even after a list timed out", idle_refresh, { failed: true }, { base: 3 }],
  ])("%s", (_, state, change, pending) => {
    expect(observe_refresh(state, facts(change)).pending).toEqual(pending);
  });

  it("answers the same object when nothing changed, so the render sets no state", () => {
    expect(observe_refresh(asking, facts())).toBe(asking);
    expect(observe_refresh(quiet, facts({ generation: 9 }))).toBe(quiet);
  });

  it("a request that stays pending is the same request, so it is not sent again", () => {
    expect(observe_refresh(asking, facts({ epoch: 2 })).pending).toBe(asking.pending);
  });
});

describe("start_refresh", () => {
  it.each<[string, DirectoryRefresh, Partial<DirectoryFacts>, boolean]>([
    ["starts from the current generation", quiet, { generation: 7 }, true],
    ["not while offline", quiet, { ready: false }, false],
    ["not while a list is arriving", quiet, { listing: true }, false],
    ["not while one is pending", asking, {}, false],
  ])("%s", (_, state, change, starts) => {
    const next = start_refresh(state, facts(change));
    if (starts) expect(next.pending).toEqual({ base: facts(change).generation });
    else expect(next).toBe(state);
  });
});

describe("refuse_refresh", () => {
  it("ends only the refused request", () => {
    expect(refuse_refresh(asking, asking.pending!).pending).toBeNull();
    expect(refuse_refresh(asking, { base: 3 })).toBe(asking);
  });
});
