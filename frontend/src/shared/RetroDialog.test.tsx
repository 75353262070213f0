import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { RetroDialog } from "./RetroDialog";

function Harness({ onClose = () => undefined, search = false }: { onClose?: () => void; search?: boolean }) {
  const [open, set_open] = useState(false);
  return (
    <div>
      <div className="active-window">
        <input aria-label="composer" />
      </div>
      <button type="button" onClick={() => set_open(true)}>
        Open
      </button>
      {open && (
        <RetroDialog
          title="Set Away"
          onClose={() => {
            onClose();
            set_open(false);
          }}
        >
          <input
            aria-label="reason"
            data-dialog-focus
            type={search ? "search" : "text"}
            defaultValue="lunch"
          />
          <button type="button" disabled>
            Disabled
          </button>
          <button type="button" hidden>
            Hidden
          </button>
          <button type="button">Last</button>
        </RetroDialog>
      )}
    </div>
  );
}

describe("RetroDialog", () => {
  it("opens modal, focuses the marked field and is named by its title", async () => {
    render(<Harness />);
    await userEvent.click(screen.getByText("Open"));
    const dialog = screen.getByRole("dialog", { name: "Set Away" });
    expect(dialog).toHaveAttribute("open");
    expect(dialog).toHaveClass("retro-dialog");
    expect(screen.getByLabelText("reason")).toHaveFocus();
    expect(screen.getByRole("button", { name: "Close Set Away" })).toHaveTextContent("×");
  });

  it("selects a pre-filled field, so that typing replaces it", async () => {
    render(<Harness />);
    await userEvent.click(screen.getByText("Open"));
    await userEvent.keyboard("dinner");
    expect(screen.getByLabelText("reason")).toHaveValue("dinner");
  });

  it("closes on the first Escape from a search field, which would otherwise clear itself", async () => {
    const onClose = vi.fn();
    render(<Harness onClose={onClose} search />);
    await userEvent.click(screen.getByText("Open"));
    const field = screen.getByLabelText("reason");
    const escape = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    fireEvent(field, escape);
    expect(escape.defaultPrevented).toBe(true);
    expect(onClose).toHaveBeenCalledOnce();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("wraps Tab and Shift+Tab over the enabled, shown controls", async () => {
    render(<Harness />);
    await userEvent.click(screen.getByText("Open"));
    const close = screen.getByRole("button", { name: "Close Set Away" });
    const last = screen.getByText("Last");
    last.focus();
    await userEvent.tab();
    expect(close).toHaveFocus();
    await userEvent.tab({ shift: true });
    expect(last).toHaveFocus();
    await userEvent.tab({ shift: true });
    expect(screen.getByLabelText("reason")).toHaveFocus();
  });

  it("turns Escape into onClose without closing itself, and gives the focus back", async () => {
    const onClose = vi.fn();
    render(<Harness onClose={onClose} />);
    const opener = screen.getByText("Open");
    await userEvent.click(opener);
    const dialog = screen.getByRole("dialog");
    const cancel = new Event("cancel", { cancelable: true });
    fireEvent(dialog, cancel);
    expect(cancel.defaultPrevented).toBe(true);
    expect(onClose).toHaveBeenCalledOnce();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(opener).toHaveFocus();
  });

  it("stays open when the element is closed under it", async () => {
    render(<Harness />);
    await userEvent.click(screen.getByText("Open"));
    const dialog = screen.getByRole<HTMLDialogElement>("dialog");
    dialog.close();
    expect(dialog).toHaveAttribute("open");
  });

  it("sends the focus to the active window's input when the opener is gone", async () => {
    function Menu() {
      const [item, set_item] = useState(true);
      const [open, set_open] = useState(false);
      return (
        <>
          <div className="active-window">
            <input aria-label="composer" />
          </div>
          {item && (
            <button type="button" onClick={() => (set_item(false), set_open(true))}>
              Item
            </button>
          )}
          {open && (
            <RetroDialog title="About Quorvel" onClose={() => set_open(false)}>
              <button type="button">Close</button>
            </RetroDialog>
          )}
        </>
      );
    }
    render(<Menu />);
    const item = screen.getByText("Item");
    item.focus();
    await userEvent.click(item);
    await userEvent.click(screen.getByRole("button", { name: "Close About Quorvel" }));
    expect(screen.getByLabelText("composer")).toHaveFocus();
  });
});
