import { useState } from "react";
import { useTranslation } from "react-i18next";
import { FolderInput, FolderOutput } from "lucide-react";
import { AppMigrationPanel } from "./AppPanel";
import { DataMigrationPanel } from "./DataPanel";
import { MigrationHistoryPanel } from "./HistoryPanel";
import { Section } from "./shared";
import "./migration.css";

type SectionId = "app" | "data";

export default function MigrationScreen() {
  const { t } = useTranslation();
  const [expanded, setExpanded] = useState<SectionId | null>(null);
  const [refreshToken, setRefreshToken] = useState(0);
  const [restores, setRestores] = useState(0);
  const toggle = (id: SectionId) => setExpanded((cur) => (cur === id ? null : id));
  const migrated = () => setRefreshToken((n) => n + 1);

  return (
    <div className="mig-screen">
      <MigrationHistoryPanel refreshToken={refreshToken} onRestored={() => setRestores((n) => n + 1)} />
      <Section
        id="app"
        icon={FolderInput}
        tint="blue"
        title={t("modules:migrationHub.appTitle")}
        subtitle={t("modules:migrationHub.appSubtitle")}
        expanded={expanded === "app"}
        onToggle={() => toggle("app")}
      >
        {/* A restore starts both panels afresh: what they showed may have changed. */}
        <AppMigrationPanel key={restores} onMigrated={migrated} />
      </Section>
      <Section
        id="data"
        icon={FolderOutput}
        tint="purple"
        title={t("modules:migrationHub.dataTitle")}
        subtitle={t("modules:migrationHub.dataSubtitle")}
        expanded={expanded === "data"}
        onToggle={() => toggle("data")}
      >
        <DataMigrationPanel key={restores} onMigrated={migrated} />
      </Section>
    </div>
  );
}
