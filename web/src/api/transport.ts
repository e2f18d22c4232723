export type CommandArgs = Record<string, unknown>;

interface NativeHandler {
  postMessage(message: { cmd: string; args: CommandArgs }): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { dizor?: NativeHandler } };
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
 * Calls a native command (or "plugin:<group>|<op>") through the shell's message handler.
 * Resolves with the command's JSON value, rejects with its error text.
 */
export async function invoke<T>(cmd: string, args: CommandArgs = {}): Promise<T> {
  const handler = window.webkit?.messageHandlers?.dizor;
  if (!handler) throw "The native bridge is not available";
  // Undefined values leave the object here, as they would in JSON, so a missing
  // required key is reported by the native side as missing.
  const plainArgs = JSON.parse(JSON.stringify(args)) as CommandArgs;
  try {
    return (await handler.postMessage({ cmd, args: plainArgs })) as T;
  } catch (error) {
    throw errorText(error);
  }
}
