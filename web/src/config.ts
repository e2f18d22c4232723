/** The page's own version, the same as the product version of the application. */
export const appVersion = "0.1.2";

/** Where the release information of the newest version is published. */
export const releaseInfoUrl = "https://www.vandrel3d.com/vandrel3ravoda/releases/latest.json";

/**
 * End-to-end tests serve a release document on loopback and name it under this
 * local-storage key; only a loopback http address is taken from there.
 */
export const releaseInfoOverrideKey = "dizor_release_info_url";

const loopbackAddress = /^http:\/\/(127\.0\.0\.1|localhost)(:\d+)?\//;

export function releaseInfoAddress(): string {
  const override = localStorage.getItem(releaseInfoOverrideKey);
  return override && loopbackAddress.test(override) ? override : releaseInfoUrl;
}
