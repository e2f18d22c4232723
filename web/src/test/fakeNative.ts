import type { CommandArgs } from "../api/transport";

export interface NativeCall {
  cmd: string;
  args: CommandArgs;
}

export type NativeHandler = (cmd: string, args: CommandArgs) => unknown;

/**
 * Installs a stand-in for the shell's channel. The handler's value resolves the call; a
 * thrown value rejects it, as the shell rejects with its error. Calls and answers cross as
 * JSON text, as they do in the app.
 */
export function installFakeNative(handler: NativeHandler = () => null): NativeCall[] {
  const calls: NativeCall[] = [];
  window.dizorBridge = {
    post: async (callJson) => {
      const { cmd, args } = JSON.parse(callJson) as NativeCall;
      calls.push({ cmd, args });
      const value = await handler(cmd, args);
      return JSON.stringify(value === undefined ? null : value);
    },
  };
  return calls;
}

export function removeFakeNative(): void {
  delete window.dizorBridge;
}
