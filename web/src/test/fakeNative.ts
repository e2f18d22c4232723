import type { CommandArgs } from "../api/transport";

export interface NativeCall {
  cmd: string;
  args: CommandArgs;
}

export type NativeHandler = (cmd: string, args: CommandArgs) => unknown;

/**
 * Installs a stand-in for the shell's message handler. The handler's value resolves the
 * call; a thrown value rejects it, as the shell rejects with its error.
 */
export function installFakeNative(handler: NativeHandler = () => null): NativeCall[] {
  const calls: NativeCall[] = [];
  window.webkit = {
    messageHandlers: {
      dizor: {
        postMessage: async ({ cmd, args }) => {
          calls.push({ cmd, args });
          return handler(cmd, args);
        },
      },
    },
  };
  return calls;
}

export function removeFakeNative(): void {
  delete window.webkit;
}
