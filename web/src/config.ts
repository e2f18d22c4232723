/** The page's own version, the same as the product version of the application. */
export const appVersion = "0.1.2";

/** Where the release information of the newest version is published. */
export const releaseInfoUrl = "https://www.vandrel3d.com/vandrel3ravoda/releases/latest.json";

/** The maker's news fragment that the about page shows. */
export const newsUrl = "https://www.vandrel3d.com/api/announcements/news.html";

/** The outside addresses of the about page, opened in the default browser. */
export const externalLinks = {
  home: "https://www.vandrel3d.com/",
  product: "https://www.vandrel3d.com/dizor",
  privacy: "https://www.vandrel3d.com/dizor/privacy",
  terms: "https://www.vandrel3d.com/dizor/terms",
  company: "https://www.vandrelgroup.com/",
  linkedin: "https://www.linkedin.com/company/vandrel-group",
  coffee: "https://www.buymeacoffee.com/vandrel3d",
} as const;

/**
 * End-to-end tests serve the release document and the news on loopback and name them under
 * these local-storage keys; only a loopback http address is taken from there.
 */
export const releaseInfoOverrideKey = "dizor_release_info_url";
export const newsOverrideKey = "dizor_news_url";

const loopbackAddress = /^http:\/\/(127\.0\.0\.1|localhost)(:\d+)?\//;

function addressOr(overrideKey: string, compiledIn: string): string {
  const override = localStorage.getItem(overrideKey);
  return override && loopbackAddress.test(override) ? override : compiledIn;
}

export function releaseInfoAddress(): string {
  return addressOr(releaseInfoOverrideKey, releaseInfoUrl);
}

export function newsAddress(): string {
  return addressOr(newsOverrideKey, newsUrl);
}
