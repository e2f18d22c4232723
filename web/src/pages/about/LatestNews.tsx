import { useMemo, useState } from "react";
import { Megaphone } from "lucide-react";
import { fetchText } from "../../api/commandClient";
import { newsAddress } from "../../config";
import { useNotice } from "../../components/notices";
import { useMountTask } from "../../lib/useMountTask";
import { PageSection } from "../PageSection";
import { onNewsClick } from "./newsClick";
import { sanitizeNews } from "./sanitizeNews";

// The base style resets lists, headings and paragraphs; the news keeps their usual look.
const newsFrameClasses = [
  "announcement-frame p-4 max-h-72 overflow-y-auto text-sm text-gray-600 dark:text-gray-300",
  "[&_a]:text-terracotta-500 [&_a]:underline",
  "[&_p+*]:mt-2 [&_ul]:list-disc [&_ol]:list-decimal [&_ul]:pl-5 [&_ol]:pl-5",
  "[&_h1]:font-semibold [&_h2]:font-semibold [&_h3]:font-semibold [&_img]:max-w-full",
].join(" ");

type News = { state: "loading" } | { state: "failed" } | { state: "shown"; html: string };

/** The maker's news, fetched once per visit; a failure is shown in place and not logged. */
export function LatestNews() {
  const [news, setNews] = useState<News>({ state: "loading" });
  const notice = useNotice();
  const address = useMemo(newsAddress, []);
  useMountTask(
    () =>
      fetchText(address).then(
        (text): News => ({ state: "shown", html: sanitizeNews(text, address) }),
        (): News => ({ state: "failed" }),
      ),
    setNews,
  );

  return (
    <PageSection
      title={
        <span className="flex items-center gap-2">
          <Megaphone size={18} className="text-terracotta-600 dark:text-terracotta-500" /> Latest News
        </span>
      }
      cardClassName="p-0 overflow-hidden"
    >
      {news.state === "failed" && (
        <p className="p-4 text-sm text-gray-500 dark:text-gray-400">Couldn't load announcements right now.</p>
      )}
      {news.state === "loading" && (
        <p className="p-4 text-sm text-gray-500 dark:text-gray-400 animate-pulse">Loading announcements…</p>
      )}
      {news.state === "shown" && (
        // The frame's handler takes every click on the fragment's links, keyboard ones included.
        <div
          className={newsFrameClasses}
          onClick={(event) => onNewsClick(event, notice)}
          dangerouslySetInnerHTML={{ __html: news.html }}
        />
      )}
    </PageSection>
  );
}
