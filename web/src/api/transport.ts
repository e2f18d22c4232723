export type CommandArgs = Record<string, unknown>;

/**
 * The channel the shell offers in every frame: one call as JSON text in, the answer's JSON
 * text out; a failed call rejects with its error text. Only the app's own top frame is
 * answered; any other frame is refused by the shell.
 */
export interface NativeChannel {
  post(callJson: string): Promise<string>;
}

declare global {
  interface Window {
    dizorBridge?: NativeChannel;
  }
}

/** The rejection value callers see is always the error's text. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === "object" && typeof (error as { message?: unknown }).message === "string") {
    return (error as { message: string }).message;
  }
  return String(error);
}

/**
 * Calls a native command (or "plugin:<group>|<op>") through the shell's channel.
 * Resolves with the command's JSON value, rejects with its error text.
 */
export async function invoke<T>(cmd: string, args: CommandArgs = {}): Promise<T> {
  const channel = window.dizorBridge;
  if (!channel) throw "The native bridge is not available";
  // Undefined values leave the object here, so a missing required key is reported by the
  // native side as missing.
  const call = JSON.stringify({ cmd, args });
  let answer: string;
  try {
    answer = await channel.post(call);
  } catch (error) {
    throw errorText(error);
  }
  // The answer crosses as text and is parsed once, here: a large listing stays fast.
  return JSON.parse(answer) as T;
}
