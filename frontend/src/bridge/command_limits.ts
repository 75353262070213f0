import contract from "../../../manifest/commands.json";

interface Limit {
  most_bytes?: number;
  one_of?: string[];
}

interface Entry {
  name: string;
  limits?: Record<string, Limit | undefined>;
}

const commands: readonly Entry[] = contract.commands;

/** The limit that manifest/commands.json puts on one argument of a command, which the native side checks too. */
function limit(command: string, argument: string): Limit {
  const found = commands.find((entry) => entry.name === command)?.limits?.[argument];
  if (!found) throw new Error(`manifest/commands.json: no limit on ${command}.${argument}`);
  return found;
}

function most_bytes(command: string, argument: string): number {
  const most = limit(command, argument).most_bytes;
  if (most === undefined) throw new Error(`manifest/commands.json: no most_bytes on ${command}.${argument}`);
  return most;
}

/** The most bytes of one typed input that `execute` takes. */
export const INPUT_MOST_BYTES = most_bytes("execute", "input");

/** The most bytes of a nickname that `connect` takes. */
export const NICKNAME_MOST_BYTES = most_bytes("connect", "nickname");

/** The most bytes of a feedback message. */
export const FEEDBACK_MOST_BYTES = most_bytes("open_feedback_mail", "message");

/** The feedback categories, in the order the page offers them. */
export const FEEDBACK_CATEGORIES: readonly string[] = limit("open_feedback_mail", "category").one_of ?? [];
