import {
  memo,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  type KeyboardEvent,
  type MouseEvent,
} from "react";
import type { View } from "../bridge/types";
import { channel_display_name, game_of_channel } from "../channels/names";
import type { ContextMenuRequest } from "../shared/context_menu";
import { PixelIcon } from "../icons/PixelIcon";
import { sideways_scroll } from "./tab_wheel";
import type { WorkspaceState } from "./workspace_state";

interface ConversationTabsProps {
  views: View[];
  state: WorkspaceState;
  /** Changes of these move the strip so that the active tab stays in view. */
  navigator_open: boolean;
  navigator_width: number;
  activate_view: (id: string, focus?: boolean) => void;
  close_conversation: (view: View) => void;
  open_context_menu: (request: ContextMenuRequest) => void;
}

const icon_of = (view: View) =>
  view.kind === "status" ? "status" : view.kind === "channel" ? "channel" : "query";

interface TabProps {
  view: View;
  unread: number;
  mentioned: boolean;
  minimized: boolean;
  active: boolean;
  /** The tab carries its tooltip: not while a context menu is up, which the tooltip would cover. */
  titled: boolean;
  onClick: (view: View) => void;
  onKeyDown: (view: View, event: KeyboardEvent<HTMLButtonElement>) => void;
  onClose: (view: View) => void;
  onContext: (view: View, x: number, y: number) => void;
}

// One tab; memoised so that a snapshot re-renders only the tabs whose counts changed.
const ConversationTab = memo(function ConversationTab({
  view,
  unread,
  mentioned,
  minimized,
  active,
  titled,
  onClick,
  onKeyDown,
  onClose,
  onContext,
}: TabProps) {
  const game = view.kind === "channel" ? game_of_channel(view.name) : undefined;
  const shown = view.kind === "channel" ? channel_display_name(view.name) : view.name;
  const tooltip = `${shown}${unread > 0 ? ` — ${unread} unread` : ""}${minimized ? " (minimized)" : ""}`;
  const classes = ["conversation-tab"];
  if (unread > 0) classes.push("has-unread");
  if (mentioned) classes.push("has-mention");
  if (minimized) classes.push("is-minimized");
  const context = (event: MouseEvent) => {
    event.preventDefault();
    onContext(view, event.clientX, event.clientY);
  };
  return (
    <div className={classes.join(" ")}>
      <button
        type="button"
        role="tab"
        id={`tab-${view.id}`}
        aria-controls={`panel-${view.id}`}
        aria-selected={active && !minimized}
        aria-label={game ? `${shown} — ${game.name}` : view.name}
        tabIndex={active ? 0 : -1}
        title={titled ? tooltip : undefined}
        onClick={() => onClick(view)}
        onKeyDown={(event) => onKeyDown(view, event)}
        onContextMenu={context}
      >
        <PixelIcon name={icon_of(view)} />
        {game && (
          <span className="tab-game" aria-hidden="true" title={game.name}>
            {game.mark}
          </span>
        )}
        <span dir="auto">{shown}</span>
        {mentioned && (
          <span className="mention-badge" role="img" aria-label="Nickname mentioned">
            !
          </span>
        )}
        {unread > 0 && <span className="unread-count">{unread}</span>}
      </button>
      {view.kind !== "status" && (
        <button
          type="button"
          className="tab-close"
          aria-label={`Close conversation ${view.name}`}
          title={`Close ${view.name}`}
          onClick={() => onClose(view)}
        >
          ×
        </button>
      )}
    </div>
  );
});

/** Scrolls the strip by the least amount that shows the whole tab of the view. */
function show_tab(container: HTMLElement, id: string): void {
  const tab = document.getElementById(`tab-${id}`)?.closest(".conversation-tab");
  if (!tab) return;
  const outer = container.getBoundingClientRect();
  const inner = tab.getBoundingClientRect();
  if (inner.left < outer.left) container.scrollLeft -= outer.left - inner.left;
  else if (inner.right > outer.right) container.scrollLeft += inner.right - outer.right;
}

/** One tab per conversation, in view order, above the workspace. */
export function ConversationTabs({
  views,
  state,
  navigator_open,
  navigator_width,
  activate_view,
  close_conversation,
  open_context_menu,
}: ConversationTabsProps) {
  const strip = useRef<HTMLDivElement>(null);
  const { active_view } = state;

  // Scroll by the least amount that shows the whole active tab.
  useLayoutEffect(() => {
    if (strip.current) show_tab(strip.current, active_view);
  }, [active_view, state.workspace_size.width, navigator_open, navigator_width, views.length]);

  // A tab that gains its first unread line, such as a private conversation that just opened at the
  // end of a full strip, is scrolled into view: nothing else tells the user it is there.
  const unread_before = useRef(state.unread);
  useLayoutEffect(() => {
    const before = unread_before.current;
    unread_before.current = state.unread;
    if (before === state.unread || !strip.current) return;
    const gained = views.filter(
      (view) => view.id !== active_view && (state.unread[view.id] ?? 0) > 0 && !((before[view.id] ?? 0) > 0),
    );
    const last = gained.at(-1);
    if (last) show_tab(strip.current, last.id);
  }, [state.unread, views, active_view]);

  // The wheel scrolls the strip sideways, the only way it scrolls.
  useEffect(() => {
    const container = strip.current;
    if (!container) return undefined;
    const wheel = (event: WheelEvent) => {
      if (container.scrollWidth <= container.clientWidth) return;
      const by = sideways_scroll(event, container.clientWidth);
      if (by === 0) return;
      event.preventDefault();
      container.scrollLeft += by;
    };
    container.addEventListener("wheel", wheel, { passive: false });
    return () => container.removeEventListener("wheel", wheel);
  }, []);

  // Stable handlers, so unchanged tabs skip rendering; the keys move along the tabs as shown.
  const handlers = useMemo(
    () => ({
      onClick: (view: View) => activate_view(view.id, true),
      onClose: (view: View) => close_conversation(view),
      onContext: (view: View, x: number, y: number) => open_context_menu({ x, y, kind: "window", view }),
      onKeyDown: (view: View, event: KeyboardEvent<HTMLButtonElement>) => {
        const tabs = [
          ...(event.currentTarget
            .closest('[role="tablist"]')
            ?.querySelectorAll<HTMLButtonElement>('[role="tab"]') ?? []),
        ];
        const index = tabs.indexOf(event.currentTarget);
        const last = tabs.length - 1;
        const moves: Record<string, number> = {
          ArrowLeft: index <= 0 ? last : index - 1,
          ArrowRight: index === last ? 0 : index + 1,
          Home: 0,
          End: last,
        };
        const target = moves[event.key];
        if (target !== undefined) {
          event.preventDefault();
          const next = tabs[target]!;
          activate_view(next.id.slice("tab-".length), false);
          next.focus();
        } else if (event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey)) {
          event.preventDefault();
          const box = event.currentTarget.getBoundingClientRect();
          open_context_menu({ x: box.left, y: box.top, kind: "window", view });
        }
      },
    }),
    [activate_view, close_conversation, open_context_menu],
  );

  return (
    <div ref={strip} className="switchbar">
      <div className="conversation-tabs" role="tablist" aria-label="Open conversations">
        {views.map((view) => (
          <ConversationTab
            key={view.id}
            view={view}
            unread={state.unread[view.id] ?? 0}
            mentioned={state.mentions[view.id] === true}
            minimized={state.geometries[view.id]?.mode === "minimized"}
            active={view.id === active_view}
            titled={state.context_menu === null}
            {...handlers}
          />
        ))}
      </div>
    </div>
  );
}
