import type { ReactNode } from "react";
import { Card } from "../components/Card";

export interface PageSectionProps {
  title: ReactNode;
  /** Classes for the section's card, after the card's own. */
  cardClassName?: string;
  children?: ReactNode;
}

/** A titled section of the settings and about pages: a heading over one card. */
export function PageSection({ title, cardClassName, children }: PageSectionProps) {
  return (
    <section>
      <h2 className="section-title mb-3">{title}</h2>
      <Card className={cardClassName}>{children}</Card>
    </section>
  );
}
