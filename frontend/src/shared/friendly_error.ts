type Rule = [test: (text: string) => boolean, friendly: string];

const begins = (prefix: string) => (text: string) => text.startsWith(prefix);
const equals = (expected: string) => (text: string) => text === expected;
const either =
  (...tests: ((text: string) => boolean)[]) =>
  (text: string) =>
    tests.some((test) => test(text));

// The session's connection failure texts, in the order in which they are tried.
const RULES: Rule[] = [
  [
    begins("DNS lookup"),
    "The server address could not be resolved. Check your internet connection and try Connect again. If it continues, contact the network operator.",
  ],
  [
    either(begins("Connection failed:"), equals("Connection timed out")),
    "The configured server could not be reached. Check your connection and try Connect again after automatic retries finish. The server may be unavailable.",
  ],
  [
    equals("TLS handshake timed out"),
    "The secure connection took too long. Check your connection and try again. If it continues, contact the network operator.",
  ],
  [
    begins("TLS verification/handshake failed:"),
    "The secure connection was rejected. The server certificate may not be trusted or the secure handshake failed. Do not disable certificate verification. Contact the network operator before retrying.",
  ],
  [
    either(begins("Server disconnected:"), equals("Server closed the connection")),
    "The server disconnected you. Automatic recovery may retry; check the server reason in Details. Contact a network operator about access restrictions.",
  ],
  [
    either(equals("Server connection closed"), begins("Server heartbeat timed out")),
    "The connection was interrupted. Quorvel will try to reconnect. If it stays offline, check your connection and use Connect again.",
  ],
];

/** A friendlier sentence for a known connection failure text, or undefined. */
export function friendly_error(text: string): string | undefined {
  return RULES.find(([test]) => test(text))?.[1];
}
