import type { ReactNode } from "react";
import { Box, Coffee, Eye, FileText, Globe, Linkedin, Shield } from "lucide-react";
import { openExternal } from "../../api/commandClient";
import { logoUrl } from "../../lib/logo";
import { Button } from "../../components/Button";
import { appVersion, externalLinks } from "../../config";
import { useNotice } from "../../components/notices";
import { openLinkFailure } from "../../lib/failureText";
import { PageSection } from "../PageSection";
import { LatestNews } from "./LatestNews";
import { LinkRow } from "./LinkRow";

type LinkKey = keyof typeof externalLinks;

function useOpenLink() {
  const notice = useNotice();
  return (key: LinkKey) => () => {
    const address = externalLinks[key];
    void openExternal(address).catch((error: unknown) => notice(openLinkFailure(address, error)));
  };
}

// Host and path without the scheme, as the row shows the product page.
const withoutScheme = (url: string) => url.replace(/^https?:\/\//, "").replace(/\/$/, "");

const companyName = "VANDREL Group";

function FooterLink({ link, children }: { link: LinkKey; children: ReactNode }) {
  const open = useOpenLink();
  return (
    <button
      type="button"
      onClick={open(link)}
      className="inline-flex items-center gap-1 bg-transparent border-0 hover:text-terracotta-500 transition-colors"
    >
      {children}
    </button>
  );
}

export function AboutPage() {
  const open = useOpenLink();
  return (
    <div className="flex-1 overflow-y-auto p-6 animate-fade-in">
      <header className="max-w-2xl flex items-center gap-4 mb-8">
        <img
          src={logoUrl}
          alt="VANDREL 3D Dizor"
          className="w-16 h-16 shrink-0 object-contain rounded-2xl shadow-warm"
        />
        <div>
          <div className="flex items-baseline gap-2">
            <h1 className="page-title">VANDREL 3D Dizor</h1>
            <span className="text-xs text-gray-500 dark:text-gray-400">v{appVersion}</span>
          </div>
          <p className="text-sm font-medium text-terracotta-600 dark:text-terracotta-500">Lightweight. Fast. Maker-friendly.</p>
          <p className="mt-0.5 text-xs text-gray-500 dark:text-gray-400">Part of the {companyName} family of maker tools.</p>
        </div>
      </header>

      <div className="max-w-2xl space-y-6">
        <PageSection title="What is VANDREL 3D Dizor?">
          <p className="text-sm text-gray-600 dark:text-gray-300 leading-relaxed">
            A local 3D &amp; laser asset manager. Organise your STL, OBJ, 3MF, SVG and laser files into
            projects with thumbnails, tags and notes — fully offline, no cloud and no login. Your library
            lives entirely on your machine.
          </p>
          <div className="mt-4 pt-4 border-t border-cream-100 dark:border-gray-700 grid grid-cols-2 gap-2 text-xs text-gray-500 dark:text-gray-400">
            <div>
              <p className="font-medium text-gray-500 dark:text-gray-400">Built with</p>
              <p>C++ · WebKitGTK · React · TypeScript</p>
            </div>
            <div>
              <p className="font-medium text-gray-500 dark:text-gray-400">Storage</p>
              <p>100% local · No cloud · No login</p>
            </div>
          </div>
        </PageSection>

        <LatestNews />

        <PageSection title="Support the Project">
          <div className="flex items-center gap-4">
            <div className="w-12 h-12 shrink-0 rounded-2xl bg-amber-100 dark:bg-amber-900/30 flex items-center justify-center">
              <Coffee size={24} className="text-amber-700 dark:text-amber-400" />
            </div>
            <p className="flex-1 text-sm text-gray-600 dark:text-gray-300">
              If VANDREL 3D Dizor helps your workflow, consider supporting development.
            </p>
            <Button variant="primary" size="sm" className="shrink-0" onClick={open("coffee")}>
              <Coffee size={14} /> Buy me a coffee
            </Button>
          </div>
        </PageSection>

        <PageSection title={companyName}>
          <p className="mb-3 text-sm text-gray-600 dark:text-gray-300">
            VANDREL Maker, VANDREL 3D Dizor &amp; VANDREL 3D Viewer — integrated tools for makers and
            businesses.
          </p>
          <div className="flex flex-col gap-1">
            <LinkRow icon={<Globe size={15} />} label={withoutScheme(externalLinks.company)} onClick={open("company")} />
            <LinkRow icon={<Box size={15} />} label={withoutScheme(externalLinks.home)} onClick={open("home")} />
            <LinkRow
              icon={<Eye size={15} />}
              label="VANDREL 3D Dizor"
              sub={withoutScheme(externalLinks.product)}
              onClick={open("product")}
            />
            <LinkRow icon={<Linkedin size={15} />} label={`${companyName} on LinkedIn`} onClick={open("linkedin")} />
          </div>
        </PageSection>

        <footer className="border-t border-cream-100 dark:border-gray-700 pt-2 pb-6 space-y-2 text-xs text-gray-500 dark:text-gray-400">
          <div className="pt-4 flex flex-wrap gap-x-2 gap-y-1">
            <FooterLink link="product">Credits</FooterLink>
            <span>|</span>
            <FooterLink link="product">Open Source Licenses</FooterLink>
          </div>
          <p>VANDREL 3D Dizor respects your privacy.</p>
          <div className="flex flex-wrap gap-x-3 gap-y-1">
            <FooterLink link="privacy">
              <Shield size={12} /> Privacy Policy
            </FooterLink>
            <FooterLink link="terms">
              <FileText size={12} /> Terms of Service
            </FooterLink>
          </div>
          <p>
            © {new Date().getFullYear()} {companyName}. All rights reserved. · v{appVersion}
          </p>
        </footer>
      </div>
    </div>
  );
}
