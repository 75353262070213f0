import { act } from "@testing-library/react";
import type { Snapshot, View } from "../bridge/types";
import type { FakeChannel } from "./fake_shell";
import { make_snapshot, make_view } from "./fixtures";

/**
 * Pushes whole states to the page's subscription as the shell delivers them: each push is a fresh
 * copy of a ready snapshot with the next revision, `fields`, the push's own fields, and the Status
 * view with `views`, keyed by name.
 */
export function snapshot_pusher(channel: () => FakeChannel<unknown> | undefined, fields: Partial<Snapshot>) {
  let revision = 0;
  return (views: View[], more: Partial<Snapshot> = {}) =>
    act(() =>
      channel()?.push(
        JSON.parse(
          JSON.stringify(
            make_snapshot({
              revision: (revision += 1),
              epoch: 1,
              status: "ready",
              ...fields,
              ...more,
              views: Object.fromEntries(
                [make_view("status", "Status"), ...views].map((view) => [view.name, view]),
              ),
            }),
          ),
        ) as Snapshot,
      ),
    );
}
