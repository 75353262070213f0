import { memo, useCallback, useRef, type CSSProperties, type KeyboardEvent, type PointerEvent } from "react";
import type { CaseMapping, Line, Preferences, View } from "../bridge/types";
import { channel_display_name } from "../channels/names";
import { PixelIcon } from "../icons/PixelIcon";
import type { Rect } from "../shared/geometry";
import type { WindowGeometry } from "../shared/layouts";
import { member_count } from "../shared/member_count";
import { Composer, type Drafts } from "./Composer";
import type { ContextMenuKind } from "../shared/context_menu";
import { MemberDivider, MemberList } from "./MemberList";
import { Transcript } from "./Transcript";

export interface ChatWindowProps {
  view: View;
  geometry: WindowGeometry;
  z: number;
  active: boolean;
  visible: boolean;
  preferences: Preferences;
  ready: boolean;
  /** A context menu opened in the window is up. */
  menu_open: boolean;
  nickname: string;
  prefixes: string;
  mapping: CaseMapping;
  awayNicks: Record<string, boolean>;
  drafts: Drafts;
  onDraft: (text: string) => void;
  onSelect: () => void;
  onGeometry: (rect: Rect) => void;
  onMinimize: () => void;
  onMaximize: () => void;
  onClose: () => void;
  onSubmit: (text: string) => Promise<boolean>;
  onContext: (x: number, y: number, kind: ContextMenuKind, target?: string, line?: Line) => void;
  onMemberWidth: (width: number) => void;
  onQuery: (nickname: string) => void;
}

type Drag = { kind: "move" | "resize"; rect: Rect; x: number; y: number };

function state_text(view: View): string {
  if (view.kind === "channel") return view.joined ? member_count(view.members.length) : "Not joined";
  return view.kind === "status" ? "Connection messages" : "Private conversation";
}

/** The view's name as the title shows it; isolated, since the server chose it. */
function title_text(view: View) {
  const name = <bdi>{view.kind === "channel" ? channel_display_name(view.name) : view.name}</bdi>;
  return view.kind === "archive" ? <>{name} — archived conversation</> : name;
}

const icon_of = (view: View) =>
  view.kind === "status" ? "status" : view.kind === "channel" ? "channel" : "query";

function ChatWindowView(props: ChatWindowProps) {
  const { view, geometry, z, active, visible, preferences, onGeometry, onSelect, onMaximize } = props;
  const drag = useRef<Drag | null>(null);
  const list = useRef<HTMLElement | null>(null);
  const list_ref = useCallback((element: HTMLElement | null) => {
    list.current = element;
  }, []);
  const get_list = useCallback(() => list.current, []);
  const maximized = geometry.mode === "maximized";
  const normal = geometry.mode === "normal";
  const channel = view.kind === "channel";
  const members = channel && preferences.show_members;
  const name = view.name;

  const rect = (): Rect => ({
    x: geometry.x,
    y: geometry.y,
    width: geometry.width,
    height: geometry.height,
  });

  const begin = (kind: Drag["kind"], event: PointerEvent<HTMLElement>) => {
    if (event.button !== 0) return;
    if (kind === "move" && (event.target as Element).closest(".caption-buttons")) return;
    onSelect();
    if (!normal) return;
    drag.current = { kind, rect: rect(), x: event.clientX, y: event.clientY };
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };

  const move = (event: PointerEvent) => {
    const start = drag.current;
    if (!start) return;
    const dx = event.clientX - start.x;
    const dy = event.clientY - start.y;
    onGeometry(
      start.kind === "move"
        ? { ...start.rect, x: start.rect.x + dx, y: start.rect.y + dy }
        : { ...start.rect, width: start.rect.width + dx, height: start.rect.height + dy },
    );
  };

  const end = () => {
    drag.current = null;
  };

  // A press that left the focus on nothing (the frame, the title bar, a text that takes no focus)
  // gives the window's keys to its input line, unless the press selected text.
  const keys_to_input = (event: PointerEvent<HTMLElement>) => {
    if (event.button !== 0) return;
    const focused = document.activeElement;
    if (focused !== null && focused !== document.body) return;
    if (document.getSelection()?.isCollapsed === false) return;
    event.currentTarget.querySelector<HTMLInputElement>(".composer input")?.focus({ preventScroll: true });
  };

  const resize_keys = (event: KeyboardEvent<HTMLElement>) => {
    // Typed text is for the input line: the grip keeps only the keys that resize.
    if (event.key.length === 1 && !event.ctrlKey && !event.altKey && !event.metaKey) {
      event.currentTarget
        .closest("section")
        ?.querySelector<HTMLInputElement>(".composer input")
        ?.focus({ preventScroll: true });
      return;
    }
    const step = event.shiftKey ? 40 : 10;
    const delta: Record<string, [number, number]> = {
      ArrowRight: [step, 0],
      ArrowLeft: [-step, 0],
      ArrowDown: [0, step],
      ArrowUp: [0, -step],
    };
    const change = delta[event.key];
    if (!change) return;
    event.preventDefault();
    const now = rect();
    onGeometry({ ...now, width: now.width + change[0], height: now.height + change[1] });
  };

  const classes = [
    "chat-window",
    `kind-${view.kind}`,
    members ? "member-visible" : "",
    active ? "active-window" : "",
    maximized ? "maximized" : "",
  ]
    .filter(Boolean)
    .join(" ");

  const style: CSSProperties & Record<"--member-width", string> = {
    "--member-width": `${preferences.member_width}px`,
    zIndex: z,
    ...(visible ? {} : { display: "none" }),
    ...(maximized
      ? { left: 0, top: 0, width: "100%", height: "100%" }
      : { left: geometry.x, top: geometry.y, width: geometry.width, height: geometry.height }),
  };

  return (
    <section
      id={`panel-${view.id}`}
      role="tabpanel"
      aria-label={`${name} window`}
      data-view-id={view.id}
      className={classes}
      style={style}
      onPointerDownCapture={onSelect}
      onPointerUp={keys_to_input}
    >
      <div
        className="child-title"
        onPointerDown={(event) => begin("move", event)}
        onPointerMove={move}
        onPointerUp={end}
        onPointerCancel={end}
        onDoubleClick={(event) => {
          if (!(event.target as Element).closest(".caption-buttons")) onMaximize();
        }}
      >
        <PixelIcon name={icon_of(view)} />
        <strong className="child-name" title={name}>
          {title_text(view)}
        </strong>
        <span className="child-state">{state_text(view)}</span>
        <div className="caption-buttons">
          <button
            type="button"
            aria-label={`Minimize ${name}`}
            title="Minimize child window"
            onClick={props.onMinimize}
          >
            _
          </button>
          <button
            type="button"
            aria-label={`Maximize ${name}`}
            title="Maximize / restore child window"
            onClick={onMaximize}
          >
            {maximized ? "❐" : "□"}
          </button>
          <button
            type="button"
            aria-label={`Close ${name}`}
            title={view.kind === "status" ? "Status remains available" : "Close conversation"}
            disabled={view.kind === "status"}
            onClick={props.onClose}
          >
            ×
          </button>
        </div>
      </div>
      {channel && (
        <div className="topic-bar">
          <span className="topic-label">Topic</span>
          <span title={view.topic || undefined} dir={view.topic ? "auto" : undefined}>
            {view.topic ||
              (view.joined
                ? "No channel topic set."
                : "Membership is inactive. Join this channel to participate.")}
          </span>
          {view.joined && (
            <button type="button" className="leave-button" onClick={() => void props.onSubmit("/part")}>
              Leave
            </button>
          )}
        </div>
      )}
      <div className="conversation">
        <Transcript
          view={view}
          active={active}
          visible={visible}
          preferences={preferences}
          ready={props.ready}
          nickname={props.nickname}
          mapping={props.mapping}
          onContext={props.onContext}
          menu_open={props.menu_open}
        />
        {members && (
          <>
            <MemberDivider
              member_width={preferences.member_width}
              theme={preferences.theme}
              list={get_list}
              onMemberWidth={props.onMemberWidth}
            />
            <MemberList
              members={view.members}
              joined={view.joined}
              nickname={props.nickname}
              prefixes={props.prefixes}
              mapping={props.mapping}
              awayNicks={props.awayNicks}
              onQuery={props.onQuery}
              onContext={props.onContext}
              list_ref={list_ref}
              menu_open={props.menu_open}
            />
          </>
        )}
      </div>
      <Composer
        view_id={view.id}
        kind={view.kind}
        ready={props.ready}
        nickname={props.nickname}
        drafts={props.drafts}
        onDraft={props.onDraft}
        onSubmit={props.onSubmit}
      />
      {normal && (
        <button
          type="button"
          className="child-resize"
          aria-label={`Resize ${name}`}
          title="Drag to resize; arrow keys adjust size"
          onPointerDown={(event) => begin("resize", event)}
          onPointerMove={move}
          onPointerUp={end}
          onPointerCancel={end}
          onKeyDown={resize_keys}
        />
      )}
    </section>
  );
}

/** One conversation as a movable, resizable child window of the workspace. */
export const ChatWindow = memo(ChatWindowView);
