// A web site on loopback for the tests: a page from elsewhere, a release document, the news.
// It counts every request, so a test can tell that something reached it, or that nothing did.
//
//   const site = await startSite();                      // every address answers a plain page
//   const api = await startSite((req) => ({ type: "application/json", body: "{}" }));
//   site.origin, site.requests, await site.close()
import http from "node:http";

const ELSEWHERE = "<!DOCTYPE html><title>elsewhere</title><p>a page from elsewhere</p>";

/**
 * Starts the site; `answer(request)` gives {status, type, body} for each request (null: 404).
 * Answers allow every origin, so only the page's own policy keeps a script from reading them.
 */
export async function startSite(answer = () => ({ body: ELSEWHERE })) {
  const site = { requests: [] };
  const server = http.createServer((req, res) => {
    site.requests.push(req.url);
    const { status = 200, type = "text/html", body = "" } = answer(req) ?? { status: 404 };
    res.writeHead(status, { "Content-Type": type, "Access-Control-Allow-Origin": "*" });
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  site.origin = `http://127.0.0.1:${server.address().port}`;
  site.close = () => new Promise((resolve) => server.close(resolve));
  return site;
}
