import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type MouseEvent,
} from "react";
import type { CaseMapping, Preferences, View } from "../bridge/types";
import { PixelIcon } from "../icons/PixelIcon";
import { anchored_offset, find_anchor, type ScrollAnchor } from "./scroll_anchor";
import { TranscriptLine, type LineSettings, type OpenContext } from "./TranscriptLine";
import { create_chunker, type Chunk } from "./transcript_chunks";

/** Closer to the end than this, the transcript follows new lines. */
const STICK_DISTANCE = 28;
/** How long after a wheel turn, touch, key or pointer release its scroll may still report. */
const USER_SCROLL_MS = 1000;

/** The line elements of a transcript in layout order; each carries its line's id. */
function line_elements(node: HTMLElement): HTMLElement[] {
  return [...node.querySelectorAll<HTMLElement>(".line[data-line-id]")];
}

/** The line at the top edge of the transcript's visible part and the edge's distance below it. */
function read_anchor(node: HTMLElement): ScrollAnchor | null {
  return find_anchor(
    line_elements(node),
    (line) => ({
      id: Number(line.dataset.lineId),
      top: line.offsetTop,
      bottom: line.offsetTop + line.offsetHeight,
    }),
    node.scrollTop,
  );
}

interface TranscriptChunkProps extends LineSettings {
  lines: Chunk["lines"];
}

// A block whose lines are the objects it drew is passed over whole, not line by line.
const TranscriptChunk = memo(function TranscriptChunk({ lines, ...shared }: TranscriptChunkProps) {
  return (
    <div className="transcript-chunk">
      {lines.map((line) => (
        <TranscriptLine key={line.id} line={line} {...shared} />
      ))}
    </div>
  );
});

interface TranscriptProps {
  view: View;
  active: boolean;
  visible: boolean;
  preferences: Preferences;
  ready: boolean;
  nickname: string;
  mapping: CaseMapping;
  onContext: OpenContext;
  /** A context menu opened in the window is up. */
  menu_open: boolean;
}

function Welcome({ ready }: { ready: boolean }) {
  return (
    <div className="welcome">
      <PixelIcon name="status" />
      <h2>Welcome to Quorvel.</h2>
      <p>Your next adventure starts with a conversation.</p>
      <p className="muted">
        {ready
          ? "Your connection is ready. Join a channel to get started."
          : "Choose Connect to enter the community."}
        <br />
        No game account needed. Always free to use.
      </p>
    </div>
  );
}

export function Transcript({
  view,
  active,
  visible,
  preferences,
  ready,
  nickname,
  mapping,
  onContext,
  menu_open,
}: TranscriptProps) {
  const element = useRef<HTMLDivElement>(null);
  const stick_to_bottom = useRef(true);
  const saved_scroll = useRef(0);
  /** Where the reader is while not at the end; none while it follows the end or has no lines. */
  const anchor = useRef<ScrollAnchor | null>(null);
  /** Until when a scroll is the user's: the web view also scrolls on its own when layout moves. */
  const user_until = useRef(0);
  const pointer_down = useRef(false);
  const [show_jump_latest, set_show_jump_latest] = useState(false);
  const last_id = view.lines.at(-1)?.id;
  const [chunked] = useState(create_chunker);
  // Hidden, it gives no blocks and lets go of the lines it drew.
  const blocks = chunked(visible ? view.lines : []);
  const { font_size, theme } = preferences;

  // Follow the end while stuck to it; else keep the reader's line where it was, whatever arrived
  // below it or left the kept history above it, or (without lines) the offset last scrolled to.
  const hold_place = useCallback((node: HTMLElement) => {
    if (stick_to_bottom.current) {
      node.scrollTop = node.scrollHeight;
      return;
    }
    node.scrollTop = anchored_offset(
      anchor.current,
      (id) => node.querySelector<HTMLElement>(`.line[data-line-id="${id}"]`)?.offsetTop,
      saved_scroll.current,
    );
    saved_scroll.current = node.scrollTop;
  }, []);

  // Before paint: follow the end while stuck to it, else return to where the user left off. The
  // look sizes the text too: in the same commit, before a scroll that its new layout causes could
  // be taken for the user's.
  useLayoutEffect(() => {
    const node = element.current;
    if (!node || !visible) return;
    hold_place(node);
  }, [hold_place, last_id, visible, font_size, theme]);

  // The same after every change of the transcript's own box, whatever changed it: the window
  // resized or maximized, the main window grown or shrunk, the member list moved. A hidden
  // window's transcript has no box and keeps its place.
  useEffect(() => {
    const node = element.current;
    if (!node || typeof ResizeObserver === "undefined") return undefined;
    const observer = new ResizeObserver(() => {
      if (node.clientHeight === 0) return;
      hold_place(node);
    });
    observer.observe(node);
    // A drag on the scroll bar may end outside the transcript.
    const released = () => {
      if (!pointer_down.current) return;
      pointer_down.current = false;
      user_until.current = performance.now() + USER_SCROLL_MS;
    };
    window.addEventListener("pointerup", released);
    window.addEventListener("pointercancel", released);
    return () => {
      observer.disconnect();
      window.removeEventListener("pointerup", released);
      window.removeEventListener("pointercancel", released);
    };
  }, [hold_place]);

  // Wheel, touch, keys and the scroll bar announce the user's scrolls; smooth scrolling keeps
  // reporting for a while after the input that started it.
  const intent = () => {
    user_until.current = performance.now() + USER_SCROLL_MS;
  };

  const scrolled = () => {
    const node = element.current;
    if (!node || !visible) return;
    // A scroll nobody asked for comes from layout: a size change, sometimes undone before its
    // report arrives. It moves neither the followed end nor the user's place.
    if (!pointer_down.current && performance.now() > user_until.current) {
      if (stick_to_bottom.current) node.scrollTop = node.scrollHeight;
      return;
    }
    saved_scroll.current = node.scrollTop;
    stick_to_bottom.current = node.scrollHeight - node.scrollTop - node.clientHeight < STICK_DISTANCE;
    anchor.current = stick_to_bottom.current ? null : read_anchor(node);
    set_show_jump_latest(!stick_to_bottom.current);
  };

  const jump = () => {
    const node = element.current;
    stick_to_bottom.current = true;
    anchor.current = null;
    set_show_jump_latest(false);
    if (node) node.scrollTop = node.scrollHeight;
  };

  const context = (event: MouseEvent) => {
    event.preventDefault();
    onContext(event.clientX, event.clientY, "transcript");
  };

  const style: CSSProperties = {
    fontSize:
      preferences.theme === "classic"
        ? `calc(var(--classic-chat-size) * ${font_size / 14})`
        : `${font_size}px`,
  };
  const in_channel = view.kind === "channel";

  return (
    <div className="transcript-wrap">
      <div
        ref={element}
        className={menu_open ? "transcript menu-open" : "transcript"}
        role="log"
        aria-label={`${view.name} transcript`}
        aria-live={active ? "polite" : "off"}
        tabIndex={0}
        style={style}
        onScroll={scrolled}
        onWheel={intent}
        onTouchMove={intent}
        onKeyDown={intent}
        onPointerDown={() => {
          pointer_down.current = true;
          intent();
        }}
        onContextMenu={context}
      >
        {view.lines.length === 0 &&
          (view.kind === "status" ? (
            <Welcome ready={ready} />
          ) : (
            <p className="empty-transcript">
              {in_channel
                ? "Channel events and messages appear here."
                : "A private conversation. Opening this window does not confirm that this person is online."}
            </p>
          ))}
        {/* A hidden window draws no lines: it has no box to show them in, and every element kept
            costs each garbage collection of the page for as long as it lives. Shown again, it
            draws them in the commit whose layout effect puts back its place. */}
        {visible &&
          blocks.map((chunk) => (
            <TranscriptChunk
              key={chunk.key}
              lines={chunk.lines}
              in_channel={in_channel}
              nickname={nickname}
              mapping={mapping}
              timestamps={preferences.timestamps}
              colored_nicks={preferences.colored_nicks}
              onContext={onContext}
            />
          ))}
      </div>
      {show_jump_latest && (
        <button type="button" className="jump-latest" onClick={jump}>
          ↓ Jump to latest messages
        </button>
      )}
    </div>
  );
}
