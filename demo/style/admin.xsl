<?xml version="1.0" encoding="UTF-8"?>
<!-- The umpire's copy of the updates and headlines pages: the public look, plus
     a link from every event to the web program's edit-event command. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:import href="page.xsl"/>

  <xsl:template name="admin-link">
    <xsl:text> </xsl:text>
    <a class="edit" href="{reference/@cgipage},{reference/@event},public">[edit]</a>
  </xsl:template>
</xsl:stylesheet>
