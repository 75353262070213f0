import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { make_line, make_snapshot, make_view } from "../test/fixtures";
import { FeedbackDialog } from "./FeedbackDialog";
import { IgnoredDialog } from "./IgnoredDialog";
import { ReportDialog } from "./ReportDialog";

function stub_clipboard(write: (text: string) => Promise<void>) {
  const writeText = vi.fn(write);
  Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
  return writeText;
}

afterEach(() => {
  Reflect.deleteProperty(navigator, "clipboard");
});

const copy_block = () => document.querySelector("details.feedback-copy") as HTMLDetailsElement;

describe("FeedbackDialog", () => {
  it("refuses a blank message and keeps Copy Email Details disabled", async () => {
    const launchMail = vi.fn(async () => null);
    render(<FeedbackDialog onClose={vi.fn()} launchMail={launchMail} />);
    await userEvent.type(screen.getByLabelText("Your message"), "   ");
    expect(screen.getByRole("button", { name: "Copy Email Details" })).toBeDisabled();
    await userEvent.click(screen.getByRole("button", { name: "Open Email App" }));
    expect(screen.getByRole("status")).toHaveTextContent("Enter a message.");
    expect(copy_block().open).toBe(true);
    expect(launchMail).not.toHaveBeenCalled();
  });

  it("asks the mail program and never shows its failure text", async () => {
    const launchMail = vi.fn(async () => {
      throw "Operation not supported";
    });
    render(<FeedbackDialog onClose={vi.fn()} launchMail={launchMail} />);
    await userEvent.selectOptions(screen.getByLabelText("Category"), "Report a Bug");
    await userEvent.type(screen.getByLabelText("Your message"), "It broke");
    await userEvent.click(screen.getByRole("button", { name: "Open Email App" }));
    expect(launchMail).toHaveBeenCalledWith("Report a Bug", "It broke");
    expect(screen.getByRole("status")).toHaveTextContent(
      "Could not open a mail application. Copy the details below into your email service and send it yourself.",
    );
    expect(screen.getByRole("button", { name: "Open Email App" })).toBeEnabled();
    expect(screen.getByLabelText("Email details")).toHaveValue(
      "To: feedback@quorvel.net\nSubject: Quorvel – Report a Bug\n\nIt broke",
    );
    // Changing the category clears the notice and closes the manual-copy block.
    await userEvent.selectOptions(screen.getByLabelText("Category"), "General Feedback");
    expect(screen.getByRole("status")).toHaveTextContent("");
    expect(copy_block().open).toBe(false);
  });

  it("leaves the manual-copy block as the user set it while typing with no notice shown", async () => {
    render(<FeedbackDialog onClose={vi.fn()} launchMail={vi.fn()} />);
    await userEvent.click(screen.getByText("Email details / manual copy"));
    expect(copy_block().open).toBe(true);
    await userEvent.type(screen.getByLabelText("Your message"), "Add chess");
    expect(copy_block().open).toBe(true);
    expect(screen.getByLabelText("Email details")).toHaveValue(
      "To: feedback@quorvel.net\nSubject: Quorvel – Suggest a Game\n\nAdd chess",
    );
  });

  it("copies the email details, or asks for a manual copy", async () => {
    const writeText = stub_clipboard(async () => undefined);
    render(<FeedbackDialog onClose={vi.fn()} launchMail={vi.fn()} />);
    await userEvent.type(screen.getByLabelText("Your message"), "Add chess");
    await userEvent.click(screen.getByRole("button", { name: "Copy Email Details" }));
    expect(writeText).toHaveBeenCalledWith(
      "To: feedback@quorvel.net\nSubject: Quorvel – Suggest a Game\n\nAdd chess",
    );
    expect(screen.getByRole("status")).toHaveTextContent("Email details copied.");
    writeText.mockRejectedValue(new Error("denied"));
    await userEvent.click(screen.getByRole("button", { name: "Copy Email Details" }));
    expect(screen.getByRole("status")).toHaveTextContent(
      "Select and copy the email details below manually. Nothing has been sent.",
    );
  });
});

describe("IgnoredDialog", () => {
  it("shows the empty list and zero counters without a snapshot", () => {
    render(<IgnoredDialog snapshot={undefined} remove={vi.fn()} close={vi.fn()} />);
    expect(
      screen.getByText("No ignored nicknames. Right-click a member or message to ignore a nickname."),
    ).toBeInTheDocument();
    expect(
      screen.getByText(/Hidden this session: 0 ignored messages; 0 burst messages\./),
    ).toBeInTheDocument();
  });

  it("keeps the entry and shows the refusal when stopping fails", async () => {
    const remove = vi.fn(() => Promise.reject("Session busy; try again"));
    const snapshot = make_snapshot({ ignored: ["troll", "spam"], ignored_messages: 4 });
    render(<IgnoredDialog snapshot={snapshot} remove={remove} close={vi.fn()} />);
    await userEvent.click(screen.getByRole("button", { name: "Stop ignoring spam" }));
    expect(remove).toHaveBeenCalledWith("spam");
    expect(await screen.findByRole("alert")).toHaveTextContent("Session busy; try again");
    expect(screen.getAllByRole("listitem")).toHaveLength(2);
  });
});

describe("ReportDialog", () => {
  const lines = [
    make_line(1, { text: "first" }),
    make_line(2, { kind: "system", text: "joined" }),
    make_line(3, { sender: "bob", text: "\u000304secret\u0003 plan" }),
  ];

  it("preselects the last reportable line and copies its cleaned report", async () => {
    const writeText = stub_clipboard(async () => undefined);
    render(<ReportDialog view={make_view("view-2", "#fishing", { lines })} initial={null} close={vi.fn()} />);
    expect(screen.getAllByRole("option").map((option) => option.textContent)).toEqual([
      "\u2068alice\u2069: \u2068first\u2069",
      "\u2068bob\u2069: \u2068\u000304secret\u0003 plan\u2069",
    ]);
    const preview = screen.getByRole("textbox", { name: "Exact report preview" });
    expect((preview as HTMLTextAreaElement).value).toContain(
      "Nickname: bob\nSelected message:\nsecret plan\n",
    );
    await userEvent.click(screen.getByRole("button", { name: "Copy report" }));
    expect(writeText).toHaveBeenCalledWith((preview as HTMLTextAreaElement).value);
    expect(screen.getByRole("status")).toHaveTextContent("Copied locally.");
  });

  it("shows the typed note in the preview and copies the report with it", async () => {
    const writeText = stub_clipboard(async () => undefined);
    render(<ReportDialog view={make_view("view-2", "#fishing", { lines })} initial={null} close={vi.fn()} />);
    await userEvent.type(screen.getByLabelText("Your note (optional)"), "spam bot");
    const preview = screen.getByRole<HTMLTextAreaElement>("textbox", { name: "Exact report preview" });
    // Leaving the note shows it whole in the preview at once, before the typing pause.
    await userEvent.tab();
    expect(preview.value).toContain("Your note:\nspam bot\n");
    await userEvent.click(screen.getByRole("button", { name: "Copy report" }));
    expect(writeText).toHaveBeenCalledWith(preview.value);
  });

  it("holds a private message back until consent, and choosing another message unticks it", async () => {
    stub_clipboard(() => Promise.reject(new Error("denied")));
    const view = make_view("view-4", "bob", { kind: "query", lines });
    render(<ReportDialog view={view} initial={lines[0]!} close={vi.fn()} />);
    const copy = screen.getByRole("button", { name: "Copy report" });
    expect(screen.getByLabelText("Selected message")).toHaveValue("1");
    expect(copy).toBeDisabled();
    const consent = screen.getByRole("checkbox", { name: /I choose to copy this private message/ });
    await userEvent.click(consent);
    expect(copy).toBeEnabled();
    await userEvent.click(copy);
    await waitFor(() => expect(screen.getByRole("status")).toHaveTextContent("Automatic copy failed."));
    expect(screen.getByRole("textbox", { name: "Exact report preview" })).toHaveFocus();
    await userEvent.selectOptions(screen.getByLabelText("Selected message"), "3");
    expect(consent).not.toBeChecked();
    expect(copy).toBeDisabled();
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("shows that nothing is selected in a view without messages", () => {
    render(<ReportDialog view={make_view("status", "Status")} initial={null} close={vi.fn()} />);
    expect(screen.getByRole("textbox", { name: "Exact report preview" })).toHaveValue("No message selected.");
    expect(screen.getByRole("button", { name: "Select preview" })).toBeDisabled();
  });
});
