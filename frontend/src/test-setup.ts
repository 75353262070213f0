import "@testing-library/jest-dom/vitest";
import { configure } from "@testing-library/react";

// findBy and waitFor give up after one second by default, which a loaded machine can pass while
// the page is still right; like the test timeout, the limit is generous so that load only slows.
configure({ asyncUtilTimeout: 10_000 });

// jsdom knows the dialog element but not its modal methods; these follow the standard closely
// enough for the page's dialogs: open toggles the attribute, close fires "close".
if (typeof HTMLDialogElement !== "undefined" && !HTMLDialogElement.prototype.showModal) {
  HTMLDialogElement.prototype.showModal = function showModal(this: HTMLDialogElement) {
    this.setAttribute("open", "");
  };
  HTMLDialogElement.prototype.show = function show(this: HTMLDialogElement) {
    this.setAttribute("open", "");
  };
  HTMLDialogElement.prototype.close = function close(this: HTMLDialogElement) {
    if (!this.hasAttribute("open")) return;
    this.removeAttribute("open");
    this.dispatchEvent(new Event("close"));
  };
}

// jsdom lays nothing out, so no point lies on an element; a test that needs hits defines its own.
if (typeof document !== "undefined" && !("elementFromPoint" in document)) {
  Object.defineProperty(Document.prototype, "elementFromPoint", {
    configurable: true,
    value: () => null,
  });
}
