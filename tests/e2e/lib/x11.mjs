// What a window manager or a user would do to the app's X window, done with Xlib through
// Python's ctypes (Xvfb runs no window manager): ask a window to close (WM_DELETE_WINDOW, as a
// close button does), take the keyboard focus away from every window, and ask where it is.
import { execFile, spawn } from "node:child_process";
import { promisify } from "node:util";

const run = promisify(execFile);

const SCRIPT = `
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
x.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int)]

x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]

class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                         ctypes.POINTER(Event)]
d = x.XOpenDisplay(None)
if not d:
    sys.exit("no display")
op = sys.argv[1]
if op == "delete":
    window = int(sys.argv[2], 16)
    sys.stdin.readline()  # sent when the caller says so, the display already open
    e = Event()
    e.xclient.type = 33  # ClientMessage
    e.xclient.window = window
    e.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
    e.xclient.format = 32
    e.xclient.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(d, window, 0, 0, ctypes.byref(e))
elif op == "unfocus":
    x.XSetInputFocus(d, 0, 0, 0)  # None, RevertToNone, CurrentTime
elif op == "focus":
    window, revert = ctypes.c_ulong(), ctypes.c_int()
    x.XGetInputFocus(d, ctypes.byref(window), ctypes.byref(revert))
    print(hex(window.value))
x.XSync(d, 0)
x.XCloseDisplay(d)
`;

async function xlib(app, ...args) {
  const { stdout } = await run("python3", ["-c", SCRIPT, ...args], { env: app.env, timeout: 10000 });
  return stdout.trim();
}

/**
 * Readies a request that the X window (its id as "0x…") close, as a window manager's close
 * button asks; the answered function sends it at once and settles when it went out.
 */
export function readyToClose(app, windowId) {
  const child = spawn("python3", ["-c", SCRIPT, "delete", windowId], { env: app.env, stdio: ["pipe", "ignore", "inherit"] });
  const done = new Promise((resolve, reject) => {
    child.once("error", reject);
    child.once("exit", (code) => (code === 0 ? resolve() : reject(new Error(`the close request failed (${code})`))));
  });
  return () => {
    child.stdin.end("\n");
    return done;
  };
}
/** Takes the keyboard focus away from every window. */
export const dropFocus = (app) => xlib(app, "unfocus");
/** The X window that has the keyboard focus, as "0x…" ("0x0" for none). */
export const focusedWindow = (app) => xlib(app, "focus");
